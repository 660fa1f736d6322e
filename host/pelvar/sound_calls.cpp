/*
 * Makes a host's init and load calls on a PELVAR instance and gathers the outcome. load_sound
 * initialises first, loads into slot 0, views that slot's buffer only if it is in use, and last
 * finds the file's origin, which depends on whether the init opened the archive.
 */
#include "pelvar/sound_calls.hpp"

#include <vector>

#include "sonvel_pelvar/host_call.h"
#include "tools/standard_input.hpp"
#include "tools/writable_locator.hpp"

namespace pelvar_tool {

std::int32_t init_sound(sound::Pelvar& pelvar, std::int32_t rateHz, const std::string& locator) {
  // ds_init takes a mutable pointer, so it gets a writable copy that lives until the call returns.
  std::vector<char> text = tools::writable_locator(locator);
  const sonvel_pelvar_window window{};
  return pelvar.ds_init(&window, rateHz, 0, text.data());
}

std::int32_t load_file(sound::Pelvar& pelvar, const std::string& file, std::int32_t slot) {
  return pelvar.ds_load(tools::path_to_load(file).c_str(), slot);
}

std::span<const std::uint8_t> SoundLoad::samples() const {
  // An empty slot and a view without sample memory both give an empty span.
  if (!buffer || buffer->sampleMemory == nullptr) return {};
  return {static_cast<const std::uint8_t*>(buffer->sampleMemory), buffer->bytes};
}

SoundLoad load_sound(SimPelvar& simulated, const std::string& file, const std::string& locator) {
  sound::Pelvar& pelvar = simulated.pelvar;
  SoundLoad load;
  init_sound(pelvar, 0, locator);
  load.result = load_file(pelvar, file, 0);
  if (pelvar.state().slotInUse[0] != 0) {
    load.buffer = simulated.sim.view(pelvar.state().slotBuffer[0], /*copyContents=*/false);
  }
  load.origin = origin_of(pelvar, file, locator);
  return load;
}

bool archive_opened(const sound::Pelvar& pelvar) { return pelvar.archive().state().isOpen == 1; }

tools::FileOrigin origin_of(const sound::Pelvar& pelvar, const std::string& file,
                            const std::string& locator) {
  return tools::find_origin(file, locator, archive_opened(pelvar));
}

}  // namespace pelvar_tool
