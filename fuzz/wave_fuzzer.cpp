// A fuzzed WAVE file loaded into a slot on the simulated sound device, from
// disk and from a packed archive, then played, duplicated (onto another slot
// and onto itself), tuned, positioned and released so the device sees every
// buffer the loader made. Once every slot is released no buffer reference may
// be left and no device contract broken.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "fuzz/fuzz_files.hpp"
#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void exercise(sound::Pelvar& pelvar, platform::sim::SimPlatform& sim, const char* name) {
  const std::int32_t result = pelvar.ds_load(name, 0);
  require(result <= 0);
  pelvar.ds_dup(1, 0);
  pelvar.ds_dup(1, 1);
  pelvar.ds_loop(0, 0);
  pelvar.ds_play(1, 2);
  pelvar.ds_setf(1, 96000);
  pelvar.ds_pan(0, -20000);
  pelvar.ds_vol(1, 50);
  sim.advance(7);
  pelvar.ds_setp(0, 0x7FFFFFFF);
  pelvar.ds_getp(0);
  pelvar.ds_getf(1);
  pelvar.ds_stat(1);
  // Loading into a slot in use releases what it held, even when the load fails.
  pelvar.ds_load(name, 1);
  pelvar.ds_bye();
  pelvar.ds_rel(0, 0);
  require(sim.live_sound_buffers() == 0);
  require(sim.contract_violations().empty());
  require(pelvar.archive().state().archiveStream == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string wavePath = fuzz::scratch_path("wave-fuzz") + ".wav";
  const std::string archivePath = fuzz::scratch_path("wave-fuzz") + ".dpm";
  fuzz::write_scratch(wavePath, data, size);
  archive::PackEntry entry{"fx.wav", std::vector<unsigned char>(data, data + size)};
  archive::write_file(archivePath, archive::build_archive({entry}));

  unsigned char window[64] = {};
  {
    platform::sim::SimPlatform sim;
    sound::Pelvar pelvar(sim.services());
    char noArchive[] = "";
    pelvar.ds_init(window, 0, 0, noArchive);
    exercise(pelvar, sim, wavePath.c_str());
  }
  {
    platform::sim::SimPlatform sim;
    sound::Pelvar pelvar(sim.services());
    std::string locator = archivePath + ",0";
    pelvar.ds_init(window, 22050, 1, locator.data());
    exercise(pelvar, sim, "FX.wav");
  }
  std::remove(wavePath.c_str());
  std::remove(archivePath.c_str());
  return 0;
}
