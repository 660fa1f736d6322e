#include "pelvar/sim_load.hpp"

#include <cstdint>
#include <vector>

#include "sound/pelvar_instance.hpp"
#include "tools/standard_input.hpp"

namespace pelvar_tool {

SimLoad load_on_sim(const std::string& file, const std::string& locator) {
  platform::sim::SimPlatform platform;
  sound::Pelvar pelvar(platform.services());
  // The plug-in may write into the locator, as into the host's own text.
  std::vector<char> writable(locator.begin(), locator.end());
  writable.push_back('\0');
  std::uint8_t window[64] = {};
  pelvar.ds_init(window, 0, 0, writable.data());
  SimLoad load;
  load.result = pelvar.ds_load(tools::path_to_load(file).c_str(), 0);
  if (pelvar.state().slotInUse[0] != 0) load.buffer = platform.view(pelvar.state().slotBuffer[0]);
  load.origin = tools::find_origin(file, locator, pelvar.archive().state().isOpen == 1);
  return load;
}

}  // namespace pelvar_tool
