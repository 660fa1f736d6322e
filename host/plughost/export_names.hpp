#pragma once
// The exports of the two plug-ins under the names the host scripts use, and the
// rule that turns such a name into the symbol the shared library carries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plughost {

enum class Plugin { Sonvel, Pelvar };

// What an export reads through one argument. A plug-in takes a Word as a
// number (or ignores it); the others it reads as the address of a record.
enum class Param : std::uint8_t { Word, Text, Variable, Window };

struct ExportName {
  std::string_view name;  // as a script writes it: "_SonvelInit@16"
  Plugin plugin;
  std::array<Param, 4> params{};  // Word for every argument not listed
};

namespace export_params {
inline constexpr std::array<Param, 4> kLoad{Param::Word, Param::Text, Param::Word, Param::Text};
inline constexpr std::array<Param, 4> kIsPlaying{Param::Variable};
inline constexpr std::array<Param, 4> kInit{Param::Window, Param::Word, Param::Word, Param::Text};
inline constexpr std::array<Param, 4> kWaveLoad{Param::Word, Param::Text};
}  // namespace export_params

inline constexpr std::array<ExportName, 26> kExports{{
    {"_SonvelInit@16", Plugin::Sonvel},
    {"_SonvelExit@16", Plugin::Sonvel},
    {"_SonvelLoad@16", Plugin::Sonvel, export_params::kLoad},
    {"_SonvelPlay@16", Plugin::Sonvel},
    {"_SonvelPause@16", Plugin::Sonvel},
    {"_SonvelStop@16", Plugin::Sonvel},
    {"_SonvelVolume@16", Plugin::Sonvel},
    {"_SonvelPan@16", Plugin::Sonvel},
    {"_SonvelTempo@16", Plugin::Sonvel},
    {"_SonvelIsPlaying@16", Plugin::Sonvel, export_params::kIsPlaying},
    {"_ds_init@16", Plugin::Pelvar, export_params::kInit},
    {"_ds_load@16", Plugin::Pelvar, export_params::kWaveLoad},
    {"_ds_dup@16", Plugin::Pelvar},
    {"_ds_play@16", Plugin::Pelvar},
    {"_ds_loop@16", Plugin::Pelvar},
    {"_ds_stop@16", Plugin::Pelvar},
    {"_ds_bye@16", Plugin::Pelvar},
    {"_ds_rel@16", Plugin::Pelvar},
    {"_ds_getf@16", Plugin::Pelvar},
    {"_ds_setf@16", Plugin::Pelvar},
    {"_ds_getp@16", Plugin::Pelvar},
    {"_ds_setp@16", Plugin::Pelvar},
    {"_ds_pan@16", Plugin::Pelvar},
    {"_ds_vol@16", Plugin::Pelvar},
    {"_ds_stat@16", Plugin::Pelvar},
    {"_timer@16", Plugin::Pelvar},
}};

// Index into kExports, or nothing for a name no plug-in exports.
std::optional<std::size_t> find_export(std::string_view name);

// Linux symbols cannot carry '@' in a portable way, so every '@' of the name
// becomes "_at_": "_SonvelInit@16" is the symbol "_SonvelInit_at_16".
std::string export_symbol(std::string_view name);

// Every export has the host's calling shape: four machine words in, one signed
// 32-bit result out.
using ExportFn = std::int32_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);

}  // namespace plughost
