// A fuzzed Standard MIDI File, loaded twice from disk on one instance so the
// running status left by the first load carries into the second, then once
// more from inside a packed archive. The loaded song is then played on the
// simulated platform so that the clock walks its events: Play, the virtual
// clock advanced with a pause, a resume, a tempo shift and master volume and
// pan on the way, Stop and Exit. After Exit nothing may be left: no global
// block, no open MIDI handle, no pending one-shot, no timer period, and no
// broken device contract.
//
// The file's last byte (0 in most files, which end with FF 2F 00) picks the
// song, looping, the resolution and the tempo offset, so the fuzzer can reach
// the clock's corner cases without a second input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "fuzz/fuzz_files.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"

namespace {

// Zero and negative effective tempos, and one so large every rest vanishes.
constexpr std::int32_t kTempoOffsets[] = {0, -120, -200, 60, -119, 100000, 0, 0};
constexpr std::uint64_t kPlayMs = 1500;
constexpr std::uint64_t kStepMs = 250;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void play_briefly(midi::Sonvel& sonvel, platform::sim::SimPlatform& sim, std::uint8_t selector) {
  const std::int32_t song = 1 + selector % 3;
  const std::int32_t loop = (selector >> 2) & 1;
  const std::int32_t resolution = (selector >> 3) & 1 ? 0 : 10;
  sonvel.tempo(kTempoOffsets[(selector >> 4) & 7]);
  sonvel.play(song, loop, resolution);
  for (std::uint64_t elapsed = 0; elapsed < kPlayMs; elapsed += kStepMs) {
    sim.advance(kStepMs);
    // The record of every message is kept by the simulated output; a looping
    // song would otherwise grow it for nothing.
    sim.clear_midi_log();
    if (elapsed == kStepMs) {
      sonvel.pause(0);
      sim.advance(30);
      sonvel.volume(64);
      sonvel.pan(-50);
      sonvel.pause(0);
    }
  }
  // A second Play interrupts whatever the first left playing.
  sonvel.play(3, 1, 1);
  sim.advance(40);
  sonvel.stop(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string songPath = fuzz::scratch_path("smf-fuzz") + ".mid";
  const std::string archivePath = fuzz::scratch_path("smf-fuzz") + ".dpm";
  fuzz::write_scratch(songPath, data, size);
  const std::uint8_t selector = size > 0 ? data[size - 1] : 0;

  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  {
    midi::Sonvel sonvel(services);
    sonvel.init();
    char noArchive[] = "";
    sonvel.load(songPath.c_str(), 1, noArchive);
    sonvel.load(songPath.c_str(), 2, noArchive);

    archive::PackEntry entry{"song.mid", std::vector<unsigned char>(data, data + size)};
    archive::write_file(archivePath, archive::build_archive({entry}));
    std::string locator = archivePath + ",0";
    sonvel.load("SONG.mid", 3, locator.data());

    play_briefly(sonvel, sim, selector);
    sonvel.exit();
    require(sonvel.songs().size() == 0);
  }
  require(sim.live_global_blocks() == 0);
  require(sim.open_midi_handles() == 0);
  require(sim.pending_timers() == 0);
  require(sim.active_periods() == 0);
  require(sim.contract_violations().empty());

  std::remove(songPath.c_str());
  std::remove(archivePath.c_str());
  return 0;
}
