// Files are opened and closed within the call that opens them; the one
// exception is the stream that archive_find hands to its caller. Random
// sequences of exports over both plug-ins, some with platform calls failing
// on the way, must leave no descriptor open after any call.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.hpp"
#include "plugin_rig.hpp"

namespace fault_matrix {
namespace {

using platform::sim::Call;

// Argument pools from which RandomSession draws its names and locators.
struct Choices {
  std::vector<std::string> songNames;
  std::vector<std::string> waveNames;
  std::vector<std::string> locators;
};

// Built once on first use and constant afterwards, so step() can hold references into the lists.
const Choices& choices() {
  static const Choices made = [] {
    const Files& f = files();
    Choices c;
    // Mixes the same name in two spellings, a direct path, a file of the wrong kind (the wave
    // given as a song), a missing file and an empty name, so loads fail at different depths as
    // well as succeed.
    c.songNames = {"song.mid", "SONG.MID", f.songPath, f.wavePath, f.folder + "/missing.mid", ""};
    c.waveNames = {"fx.wav", "Fx.Wav", f.wavePath, f.songPath, f.folder + "/missing.wav", ""};
    // Besides the good locator there is a missing archive, a song posing as an archive, and the
    // real archive with its number left out, negative or followed by letters.
    c.locators = {f.archiveLocator,
                  "",
                  f.folder + "/missing.dpm,0",
                  f.songPath + ",0",
                  f.archivePath,
                  f.archivePath + ",-4",
                  f.archivePath + ", 0xyz"};
    return c;
  }();
  return made;
}

// Drives one Rig through a sequence fixed by the seed. Results of the exports are ignored in
// step(), since a refused call is as good a test as an accepted one; only what stays open matters
// to the caller.
class RandomSession {
 public:
  RandomSession(unsigned seed, bool withFaults) : random_(seed), withFaults_(withFaults) {
    rig_.sonvel.init();
  }

  // One export (or a stretch of virtual time), described for the trace.
  std::string step() {
    // One step in eight arms a fault on a random call, at its first to third occurrence. Nothing
    // disarms it before finish(), so it may strike several steps later, in an export other than
    // the one named by this step.
    if (withFaults_ && pick(8) == 0) {
      const auto call = static_cast<Call>(pick(platform::sim::kCallCount));
      rig_.sim.faults().fail_nth(call, 1 + static_cast<unsigned>(pick(3)));
    }
    const Choices& c = choices();
    // Drawn on every step, even when the chosen export takes no slot. Adding, removing or
    // reordering draws changes the rest of the sequence for a given seed.
    const std::int32_t slot = static_cast<std::int32_t>(pick(6)) - 1;  // -1 to 4
    // Draws 0 to 23. Repeated labels are weights: ds_load gets three chances in 24, load and play
    // two each, and default is reached only by 23.
    switch (pick(24)) {
      case 0:
        rig_.sonvel.init();
        return "init";
      case 1:
        rig_.sonvel.exit();
        return "exit";
      case 2:
      case 3: {
        const std::string& name = c.songNames[pick(c.songNames.size())];
        const std::string& locator = c.locators[pick(c.locators.size())];
        // Song numbers 0 to 2 are the same range that play draws from, so plays often meet a
        // loaded song and loads often replace one.
        rig_.load(name, static_cast<std::int32_t>(pick(3)), locator);
        return "load " + name + " " + locator;
      }
      case 4:
      case 22:
        rig_.sonvel.play(static_cast<std::int32_t>(pick(3)), static_cast<std::int32_t>(pick(2)),
                         10);
        return "play";
      case 5:
        // Gives -1, 0 or 1; -1 resumes and 1 pauses.
        rig_.sonvel.pause(static_cast<std::int32_t>(pick(3)) - 1);
        return "pause";
      case 6:
        rig_.sonvel.stop(static_cast<std::int32_t>(pick(3)));
        return "stop";
      case 7:
        rig_.sonvel.volume(static_cast<std::int32_t>(pick(200)));
        // Pan runs from -150 to 149 and tempo below from -50 to 49, so both signs are covered.
        rig_.sonvel.pan(static_cast<std::int32_t>(pick(300)) - 150);
        rig_.sonvel.tempo(static_cast<std::int32_t>(pick(100)) - 50);
        rig_.is_playing();
        return "volume, pan, tempo, is playing";
      case 8:
      case 9:
        // Up to 1499 ms of virtual time, enough for the song clock to fire between exports; the
        // default case advances by less than 20.
        rig_.sim.advance(pick(1500));
        return "time passes";
      case 10: {
        const std::string& locator = c.locators[pick(c.locators.size())];
        rig_.ds_init(locator);
        return "ds_init " + locator;
      }
      case 11:
      case 12:
      case 13: {
        const std::string& name = c.waveNames[pick(c.waveNames.size())];
        rig_.pelvar.ds_load(name.c_str(), slot);
        return "ds_load " + name;
      }
      case 14:
        rig_.pelvar.ds_dup(slot, static_cast<std::int32_t>(pick(5)));
        return "ds_dup";
      case 15:
        rig_.pelvar.ds_play(slot, static_cast<std::int32_t>(pick(16)));
        rig_.pelvar.ds_loop(static_cast<std::int32_t>(pick(5)), 0);
        return "ds_play, ds_loop";
      case 16:
        rig_.pelvar.ds_stop(slot);
        rig_.pelvar.ds_bye();
        return "ds_stop, ds_bye";
      case 17:
        rig_.pelvar.ds_rel(slot, static_cast<std::int32_t>(pick(6)));
        return "ds_rel";
      case 18:
        rig_.pelvar.ds_setf(slot, 11025);
        rig_.pelvar.ds_getf(slot);
        return "ds_setf, ds_getf";
      case 19:
        rig_.pelvar.ds_setp(slot, static_cast<std::int32_t>(pick(20)));
        rig_.pelvar.ds_getp(slot);
        return "ds_setp, ds_getp";
      case 20:
        rig_.pelvar.ds_pan(slot, static_cast<std::int32_t>(pick(30000)) - 15000);
        rig_.pelvar.ds_vol(slot, static_cast<std::int32_t>(pick(120)));
        return "ds_pan, ds_vol";
      case 21:
        rig_.pelvar.ds_stat(slot);
        rig_.pelvar.timer();
        return "ds_stat, timer";
      default:
        rig_.sim.advance(pick(20));
        return "a moment passes";
    }
  }

  // Brings the session to a state where leftovers can be counted. Faults go first so that none
  // hits the clean-up, and init comes before exit because exit on a closed device answers -15
  // instead of 0.
  void finish() {
    rig_.sim.faults().clear();
    rig_.sonvel.init();
    EXPECT_EQ(rig_.sonvel.exit(), 0);
    // A session may never have drawn ds_init, so it is called here before the release.
    rig_.ds_init("");
    rig_.pelvar.ds_rel(0, 0);
  }

  Rig& rig() { return rig_; }

 private:
  // Uniform index from 0 to count - 1. The count must be at least 1: with 0 the subtraction wraps
  // to the largest size_t.
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }

  std::mt19937 random_;
  bool withFaults_;
  Rig rig_;
};

struct SessionCase {
  const char* name;
  bool withFaults;
};

class FileLeaks : public testing::TestWithParam<SessionCase> {};

std::string session_name(const testing::TestParamInfo<SessionCase>& param) {
  return param.param.name;
}

// Runs 40 sessions of 250 steps. The descriptor count is compared after each step, so a failure
// names the seed, the step and the export that left a file open.
TEST_P(FileLeaks, NoDescriptorStaysOpenAfterAnyExport) {
  constexpr unsigned kSeeds = 40;
  constexpr int kSteps = 250;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    // Taken before the session exists, so descriptors opened while building the Rig would count as
    // well.
    const std::size_t descriptorsBefore = open_descriptors();
    RandomSession session(seed, GetParam().withFaults);
    for (int i = 0; i < kSteps; ++i) {
      const std::string what = session.step();
      ASSERT_EQ(open_descriptors(), descriptorsBefore)
          << "seed " << seed << ", step " << i << ": " << what;
      // The stream pointer is checked apart from the count: a closed file with its pointer still
      // set would pass the comparison above.
      ASSERT_EQ(session.rig().sonvel.archive().state().archiveStream, nullptr);
      ASSERT_EQ(session.rig().pelvar.archive().state().archiveStream, nullptr);
    }
    session.finish();
    EXPECT_EQ(open_descriptors(), descriptorsBefore) << "seed " << seed;
    // Checked only without faults, because a close, free or period end that the system refused may
    // rightly leave its handle, block or period behind.
    if (!GetParam().withFaults) {
      const auto& sim = session.rig().sim;
      EXPECT_EQ(sim.live_global_blocks(), 0u) << "seed " << seed;
      EXPECT_EQ(sim.open_midi_handles(), 0u) << "seed " << seed;
      EXPECT_EQ(sim.live_sound_buffers(), 0u) << "seed " << seed;
      EXPECT_EQ(sim.pending_timers(), 0u) << "seed " << seed;
      EXPECT_EQ(sim.active_periods(), 0) << "seed " << seed;
      for (const std::string& broken : sim.contract_violations()) {
        ADD_FAILURE() << "seed " << seed << ": " << broken;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, FileLeaks,
                         testing::Values(SessionCase{"PlatformWorking", false},
                                         SessionCase{"PlatformFailingNowAndThen", true}),
                         session_name);

// archive_find leaves exactly one stream to its caller, at the entry's data,
// and only when it found the name.
TEST(ArchiveStream, ArchiveFindHandsOneStreamToItsCaller) {
  const std::size_t descriptorsBefore = open_descriptors();
  archive::ArchiveReader reader;
  std::string locator = files().archiveLocator;
  ASSERT_EQ(reader.archive_open(locator.data()), 0);
  // Opening the archive keeps no file open; each later lookup opens its own.
  EXPECT_EQ(open_descriptors(), descriptorsBefore);

  EXPECT_EQ(reader.archive_find("missing.wav"), -1);
  EXPECT_EQ(open_descriptors(), descriptorsBefore);
  EXPECT_EQ(reader.state().archiveStream, nullptr);

  ASSERT_EQ(reader.archive_find("FX.wav"), 0);
  EXPECT_EQ(open_descriptors(), descriptorsBefore + 1);
  ASSERT_NE(reader.state().archiveStream, nullptr);
  // Reading the wave's RIFF mark proves that the stream stands at the entry's data and not at the
  // start of the archive.
  char magic[4] = {};
  ASSERT_EQ(std::fread(magic, 1, sizeof magic, reader.state().archiveStream), sizeof magic);
  EXPECT_EQ(std::string(magic, sizeof magic), "RIFF");
  reader.close_stream();
  EXPECT_EQ(reader.state().archiveStream, nullptr);
  EXPECT_EQ(open_descriptors(), descriptorsBefore);

  // Unlike archive_find, a range read returns the number of bytes read and closes its file itself,
  // so no close_stream is needed.
  unsigned char bytes[4] = {};
  EXPECT_EQ(reader.archive_read_range("song.mid", bytes, 4, 0), 4);
  EXPECT_EQ(open_descriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace fault_matrix
