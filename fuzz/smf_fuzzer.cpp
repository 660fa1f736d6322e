// A fuzzed Standard MIDI File, loaded twice from disk on one instance so the
// running status left by the first load carries into the second, then once
// more from inside a packed archive.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "fuzz/fuzz_files.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string songPath = fuzz::scratch_path("smf-fuzz") + ".mid";
  const std::string archivePath = fuzz::scratch_path("smf-fuzz") + ".dpm";
  fuzz::write_scratch(songPath, data, size);

  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  char noArchive[] = "";
  sonvel.load(songPath.c_str(), 1, noArchive);
  sonvel.load(songPath.c_str(), 2, noArchive);

  archive::PackEntry entry{"song.mid", std::vector<unsigned char>(data, data + size)};
  archive::write_file(archivePath, archive::build_archive({entry}));
  std::string locator = archivePath + ",0";
  sonvel.load("SONG.mid", 3, locator.data());

  sonvel.songs().release_songs();
  std::remove(songPath.c_str());
  std::remove(archivePath.c_str());
  return 0;
}
