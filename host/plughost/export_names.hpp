#pragma once
// The exports of the two plug-ins under the names the host scripts use, and the
// rule that turns such a name into the symbol the shared library carries.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "abi/export_table.hpp"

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

// What each argument of an export is; Word for all four unless listed here.
constexpr std::array<Param, 4> of(std::string_view name) {
  if (name == "_SonvelLoad@16") return kLoad;
  if (name == "_SonvelIsPlaying@16") return kIsPlaying;
  if (name == "_ds_init@16") return kInit;
  if (name == "_ds_load@16") return kWaveLoad;
  return {};
}
}  // namespace export_params

// The exports in the order of the plug-ins' own list (abi/export_table.hpp).
#define PLUGHOST_ENTRY(plugin, name) \
  ExportName{PLUGIN_EXPORT_NAME(name), plugin, export_params::of(PLUGIN_EXPORT_NAME(name))},
#define PLUGHOST_SONVEL_ENTRY(name) PLUGHOST_ENTRY(Plugin::Sonvel, name)
#define PLUGHOST_PELVAR_ENTRY(name) PLUGHOST_ENTRY(Plugin::Pelvar, name)
inline constexpr ExportName kExportList[] = {SONVEL_EXPORTS(PLUGHOST_SONVEL_ENTRY)
                                                 PELVAR_EXPORTS(PLUGHOST_PELVAR_ENTRY)};
#undef PLUGHOST_ENTRY
#undef PLUGHOST_SONVEL_ENTRY
#undef PLUGHOST_PELVAR_ENTRY
inline constexpr std::array<ExportName, std::size(kExportList)> kExports =
    std::to_array(kExportList);
static_assert(kExports.size() == 26);

// Index into kExports, or nothing for a name no plug-in exports.
std::optional<std::size_t> find_export(std::string_view name);

// The symbol the library carries for a name. A Windows DLL exports the name
// itself; a Linux symbol cannot carry '@' in a portable way, so there every
// '@' becomes "_at_": "_SonvelInit@16" is the symbol "_SonvelInit_at_16".
std::string export_symbol(std::string_view name);

// Every export has the host's calling shape: four machine words in, one signed
// 32-bit result out.
using plugin_abi::ExportFn;

}  // namespace plughost
