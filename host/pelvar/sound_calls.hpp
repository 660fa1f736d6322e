#pragma once
// The calls a host makes to load a sound, made for the tools on a PELVAR
// instance of any platform: the first _ds_init@16, which takes the archive,
// then _ds_load@16 into a slot.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "pelvar/sim_pelvar.hpp"
#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/file_origin.hpp"

namespace pelvar_tool {

// _ds_init@16 as a host's first call: a window record, the primary buffer's
// rate (0: the plug-in's own), the device's channels and the archive LOCATOR.
std::int32_t init_sound(sound::Pelvar& pelvar, std::int32_t rateHz, const std::string& locator);

// _ds_load@16 of FILE into `slot` alone, FILE read from standard input for
// "-"; its result.
std::int32_t load_file(sound::Pelvar& pelvar, const std::string& file, std::int32_t slot);

// What one load on a fresh instance left in slot 0.
struct SoundLoad {
  std::int32_t result = 0;
  // Without its contents: samples() reads them in place, on the instance's
  // device. Empty: the slot stayed empty.
  std::optional<platform::sim::SoundBufferView> buffer;
  tools::FileOrigin origin;

  std::span<const std::uint8_t> samples() const;
};

// _ds_init@16 with LOCATOR, then _ds_load@16 of FILE into slot 0, on a
// SimPelvar that outlives what the load returns.
SoundLoad load_sound(SimPelvar& simulated, const std::string& file, const std::string& locator);

// Whether the instance's reader took the archive _ds_init@16 was given.
bool archive_opened(const sound::Pelvar& pelvar);
// Where the instance's _ds_load@16 took FILE from.
tools::FileOrigin origin_of(const sound::Pelvar& pelvar, const std::string& file,
                            const std::string& locator);

}  // namespace pelvar_tool
