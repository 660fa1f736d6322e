#pragma once
// One load on a fresh PELVAR instance over the simulated sound device, as the
// host's first _ds_init@16 and one _ds_load@16 would do it, and what the slot
// then holds; with the file's origin told for messages.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sim_platform.hpp"
#include "tools/load_source.hpp"

namespace pelvar_tool {

struct SimLoad {
  std::int32_t result = 0;
  std::optional<platform::sim::SoundBufferView> buffer;  // empty: the slot stayed empty
  tools::FileOrigin origin;
};

SimLoad load_on_sim(const std::string& file, const std::string& locator);

}  // namespace pelvar_tool
