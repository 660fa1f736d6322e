// Loads SONVEL.so and PELVAR.so the way plughost does and runs one script
// through both on the simulated platform. The plug-ins keep one process-wide
// state each, so the whole story is one test.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/archive_writer.hpp"
#include "demo/demo_effects.hpp"
#include "demo/demo_song.hpp"
#include "platform/default_platform.hpp"
#include "platform/sim_platform.hpp"
#include "plughost/plugin_loader.hpp"
#include "plughost/script_runner.hpp"
#include "tests/support/test_process.hpp"

namespace plughost {
namespace {

std::string read_all(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  return text;
}

class PluginScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A locator's path has room for 63 characters, so the archive is named
    // relative to a directory of the test's own.
    directory_ = test_process::fresh_directory("host_tests_");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);

    std::vector<archive::PackEntry> entries;
    std::vector<std::uint8_t> song = demo::compose_demo_song();
    entries.push_back({"song.mid", {song.begin(), song.end()}});
    for (const demo::SoundEffect& effect : demo::synthesize_demo_effects()) {
      sizes_.push_back(effect.wave.size());
      entries.push_back({effect.name, {effect.wave.begin(), effect.wave.end()}});
    }
    archive::write_file("carrier.bin", std::vector<unsigned char>(100, 0xEE));
    locator_ = archive::append_archive("carrier.bin", archive::build_archive(entries));
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string locator_;
  std::vector<std::size_t> sizes_;  // blip, chime, whoosh
};

TEST_F(PluginScriptTest, ResolvesAllExportsAndRunsThroughBothPlugins) {
  platform::Settings settings;
  std::string error;
  ASSERT_TRUE(platform::set_option(settings, "backend", "sim", &error)) << error;
  ASSERT_TRUE(platform::set_option(settings, "midi", "null", &error)) << error;
  ASSERT_TRUE(platform::set_option(settings, "audio", "null", &error)) << error;
#if defined(_WIN32)
  // Windows has no mixer of ours; the simulated device answers alike.
  ASSERT_TRUE(platform::set_option(settings, "sound", "sim", &error)) << error;
#endif
  ASSERT_TRUE(platform::configure(settings, &error)) << error;
  platform::sim::SimPlatform* sim = platform::default_sim();
  ASSERT_NE(sim, nullptr);

  LoadedPlugins plugins;
  auto loadError = load_plugins({SONVEL_PLUGIN_PATH, PELVAR_PLUGIN_PATH}, plugins);
  ASSERT_FALSE(loadError) << *loadError;
  for (std::size_t i = 0; i < kExports.size(); ++i) {
    EXPECT_NE(plugins.exports[i], nullptr) << kExports[i].name;
  }

  ParsedScript script = parse_script(R"(
text locator "set by the test"
var state 2 -1
window main 7
call _timer@16
call _SonvelIsPlaying@16 @state
print state
call _SonvelPlay@16 1 0 10
call _SonvelInit@16
call _SonvelLoad@16 0 "song.mid" 1 $locator
call _SonvelLoad@16 0 "missing.mid" 2 $locator
call _SonvelPlay@16 3 0 10
call _SonvelPlay@16 1 0 10
call _timer@16
call _SonvelIsPlaying@16 @state
print state
wait 1000
call _SonvelPause@16 1
call _timer@16
call _SonvelIsPlaying@16 @state
print state
wait 500
call _SonvelPause@16 -1
call _SonvelTempo@16 -20
call _SonvelVolume@16 500
call _SonvelPan@16 -200
wait 2000
call _SonvelStop@16 1
call _SonvelIsPlaying@16 @state
print state
call _ds_load@16 0 "blip.wav" 1
call _ds_init@16 @main 0 0 $locator
call _ds_init@16 @main 22050 1 ""
call _ds_load@16 0 "blip.wav" 1
call _ds_load@16 0 "CHIME.WAV" 2
call _ds_load@16 0 "whoosh.wav" 3
call _ds_load@16 0 "nowhere.wav" 9
call _ds_dup@16 4 2
call _ds_getf@16 4
call _ds_setf@16 4 22050
call _ds_getf@16 4
call _ds_play@16 2 0
wait 100
call _ds_getp@16 2
call _ds_stat@16 2
call _ds_loop@16 1 0
call _ds_stat@16 1
call _ds_bye@16
call _ds_stat@16 1
call _ds_rel@16 0 0
call _ds_getf@16 4
call _SonvelExit@16
call _SonvelExit@16
)");
  ASSERT_FALSE(script.error) << script.error->line << ": " << script.error->message;

  RunSetup setup;
  setup.exports = plugins.exports;
  setup.wait = [sim](std::uint32_t ms) { sim->advance(ms); };
  setup.textOverrides["locator"] = locator_;
  setup.out = std::tmpfile();
  auto runError = run_script(script.statements, setup);
  std::string output = read_all(setup.out);
  std::fclose(setup.out);
  platform::shutdown();
  ASSERT_FALSE(runError) << runError->line << ": " << runError->message;

  auto minus = [](std::size_t bytes) { return "-" + std::to_string(bytes); };
  // Times are virtual: a device reset takes five waits of 25 ms.
  const std::string expected =
      "_timer@16 = 0\n"
      "_SonvelIsPlaying@16 @state = 0\n"
      "state: type 4, value -1\n"      // type 2 becomes 4, but no value before the first Init
      "_SonvelPlay@16 1 0 10 = -15\n"  // the device is not open
      "_SonvelInit@16 = -100\n"
      "_SonvelLoad@16 0 \"song.mid\" 1 $locator = 0\n"
      "_SonvelLoad@16 0 \"missing.mid\" 2 $locator = -7\n"
      "_SonvelPlay@16 3 0 10 = -10\n"
      "_SonvelPlay@16 1 0 10 = 0\n"  // after one reset: 125 ms
      "_timer@16 = -125\n"
      "_SonvelIsPlaying@16 @state = 0\n"
      "state: type 4, value 1\n"
      // The pause waits for the pending one-shot. The drums hit every 250 ms
      // and each hit ends 125 ms later, counted from the Play at 125 ms: at
      // 1125 one has just fired and the next is due at 1250.
      "_SonvelPause@16 1 = 0\n"
      "_timer@16 = -1250\n"
      "_SonvelIsPlaying@16 @state = 0\n"
      "state: type 4, value 2\n"
      "_SonvelPause@16 -1 = 0\n"
      "_SonvelTempo@16 -20 = 0\n"
      "_SonvelVolume@16 500 = 0\n"
      "_SonvelPan@16 -200 = 0\n"
      "_SonvelStop@16 1 = 0\n"
      "_SonvelIsPlaying@16 @state = 0\n"
      "state: type 4, value 0\n"
      "_ds_load@16 0 \"blip.wav\" 1 = 0\n"  // before _ds_init@16 nothing loads
      "_ds_init@16 @main 0 0 $locator = 0\n"
      "_ds_init@16 @main 22050 1 \"\" = 0\n"  // only the first counts
      "_ds_load@16 0 \"blip.wav\" 1 = " +
      minus(sizes_[0]) +
      "\n"
      "_ds_load@16 0 \"CHIME.WAV\" 2 = " +
      minus(sizes_[1]) +
      "\n"
      "_ds_load@16 0 \"whoosh.wav\" 3 = " +
      minus(sizes_[2]) +
      "\n"
      "_ds_load@16 0 \"nowhere.wav\" 9 = 0\n"
      "_ds_dup@16 4 2 = 0\n"
      "_ds_getf@16 4 = -44100\n"
      "_ds_setf@16 4 22050 = 0\n"
      "_ds_getf@16 4 = -22050\n"
      "_ds_play@16 2 0 = 0\n"
      "_ds_getp@16 2 = -17640\n"  // 100 ms of 44100 Hz, 4 bytes a frame
      "_ds_stat@16 2 = -1\n"
      "_ds_loop@16 1 0 = 0\n"
      "_ds_stat@16 1 = -5\n"
      "_ds_bye@16 = 0\n"
      "_ds_stat@16 1 = 0\n"
      "_ds_rel@16 0 0 = 0\n"
      "_ds_getf@16 4 = 0\n"
      "_SonvelExit@16 = 0\n"
      "_SonvelExit@16 = -15\n";
  EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace plughost
