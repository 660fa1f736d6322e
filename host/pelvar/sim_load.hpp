#pragma once
// One load on a fresh PELVAR instance over the simulated sound device, as the
// host's first _ds_init@16 and one _ds_load@16 would do it, and what the slot
// then holds; with the file's origin told for messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/load_source.hpp"

namespace pelvar_tool {

struct SimLoad {
  // The device and the instance live as long as the load, so that the
  // buffer's samples are read where they lie rather than copied.
  std::unique_ptr<platform::sim::SimPlatform> platform;
  std::unique_ptr<sound::Pelvar> pelvar;
  std::int32_t result = 0;
  // Without its contents: samples() reads them in place. Empty: the slot
  // stayed empty.
  std::optional<platform::sim::SoundBufferView> buffer;
  tools::FileOrigin origin;

  std::span<const std::uint8_t> samples() const;
};

SimLoad load_on_sim(const std::string& file, const std::string& locator);

}  // namespace pelvar_tool
