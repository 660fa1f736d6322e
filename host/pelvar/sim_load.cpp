/*
 * Loads one file into slot 0 of a fresh plug-in on a simulated platform. The buffer's contents are
 * not copied, so the returned SimLoad keeps the platform and plug-in together with the view.
 */
#include "pelvar/sim_load.hpp"

#include <cstdint>
#include <vector>

#include "tools/standard_input.hpp"

namespace pelvar_tool {

std::span<const std::uint8_t> SimLoad::samples() const {
  // Empty both for an unfilled slot and for a buffer without sample memory.
  if (!buffer || buffer->sampleMemory == nullptr) return {};
  return {static_cast<const std::uint8_t*>(buffer->sampleMemory), buffer->bytes};
}

SimLoad load_on_sim(const std::string& file, const std::string& locator) {
  SimLoad load;
  load.platform = std::make_unique<platform::sim::SimPlatform>();
  load.pelvar = std::make_unique<sound::Pelvar>(load.platform->services());
  // The plug-in may write into the locator, as into the host's own text.
  std::vector<char> writable(locator.begin(), locator.end());
  // The plug-in gets a bare pointer, so the text needs its terminator.
  writable.push_back('\0');
  std::uint8_t window[64] = {};
  load.pelvar->ds_init(window, 0, 0, writable.data());
  load.result = load.pelvar->ds_load(tools::path_to_load(file).c_str(), 0);
  if (load.pelvar->state().slotInUse[0] != 0) {
    load.buffer = load.platform->view(load.pelvar->state().slotBuffer[0], /*copyContents=*/false);
  }
  load.origin = tools::find_origin(file, locator, load.pelvar->archive().state().isOpen == 1);
  return load;
}

}  // namespace pelvar_tool
