// The plug-in instance on the simulated clock, with the mixer following that
// clock as its sound device: what the host asks for is what is rendered.

#include <filesystem>
#include <fstream>

#include "mixer_fixture.hpp"
#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"

namespace mixer_test {
namespace {

// Each test runs in a process of its own, at the same time as the others:
// every file has a name of its own.
std::filesystem::path write_wave(const std::vector<std::int16_t>& samples, DWORD rate,
                                 const char* name) {
  const std::vector<std::uint8_t> data = s16_bytes(samples);
  const WAVEFORMATEX format = pcm(1, 16, rate);
  const auto put32 = [](std::ofstream& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size()));
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  out.write(reinterpret_cast<const char*>(&format), 16);
  out.write("data", 4);
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return path;
}

// The plug-in instance on the simulated clock, initialised mono at 22050 Hz,
// with the mixer following the clock; what the mixer renders is kept.
struct PelvarOnMixer {
  PelvarOnMixer() {
    mixer.attach(&output);
    platform.add_follower(&mixer);
    std::uint8_t window[64] = {};
    char locator[] = "";
    initResult = pelvar.ds_init(window, 22050, 1, locator);
  }
  // The mixer stops following; the plug-in keeps its device for the life of
  // the process, and the test lets go of it.
  void finish() {
    platform.remove_follower(&mixer);
    mixer.attach(nullptr);
    pelvar.state().primaryBuffer->Release();
    pelvar.state().soundDevice->Release();
  }

  sim::SimPlatform platform;
  mixer::Mixer mixer;
  Collect output;
  sound::Pelvar pelvar{platform.services_with(nullptr, &mixer)};
  std::int32_t initResult = -1;
};

TEST(MixerPelvar, TheHostsCallsAreWhatIsRendered) {
  PelvarOnMixer on;
  sim::SimPlatform& platform = on.platform;
  sound::Pelvar& pelvar = on.pelvar;
  const std::vector<std::int16_t>& samples = on.output.samples;
  const std::filesystem::path file =
      write_wave(std::vector<std::int16_t>(2205, 10000), 22050, "mixer_pelvar_calls.wav");
  ASSERT_EQ(on.initResult, 0);
  ASSERT_EQ(pelvar.ds_load(file.c_str(), 3), -static_cast<std::int32_t>(44 + 2 * 2205));
  ASSERT_EQ(pelvar.ds_dup(4, 3), 0);
  ASSERT_EQ(pelvar.ds_vol(4, 80), 0);  // 20 dB down
  platform.advance(10);
  ASSERT_EQ(pelvar.ds_play(3, 0), 0);
  ASSERT_EQ(pelvar.ds_loop(4, 0), 0);
  platform.advance(50);
  // Frames due by 60 ms less those due by 10 ms: 1323 - 220, two bytes each.
  EXPECT_EQ(pelvar.ds_getp(3), -static_cast<std::int32_t>(2 * 1103));
  EXPECT_EQ(pelvar.ds_stat(3), -1);
  EXPECT_EQ(pelvar.ds_stat(4), -5);
  platform.advance(100);
  EXPECT_EQ(pelvar.ds_stat(3), 0);  // 100 ms of sound, over
  ASSERT_EQ(pelvar.ds_rel(0, 0), 0);
  platform.advance(10);
  on.finish();

  // The mix is the primary's format, mono at 22050 Hz: 170 ms of it.
  ASSERT_EQ(on.mixer.mix_format().nSamplesPerSec, 22050u);
  ASSERT_EQ(samples.size(), 170u * 22050 / 1000);
  EXPECT_EQ(samples[219], 0);          // before play, at 10 ms
  EXPECT_EQ(samples[220 + 5], 11000);  // both: 10000 and 1000
  EXPECT_EQ(samples[220 + 2204], 11000);
  EXPECT_EQ(samples[220 + 2205], 1000);  // the loop alone
  EXPECT_EQ(samples[3306 - 1], 1000);    // until the release at 160 ms
  EXPECT_EQ(samples.back(), 0);          // faded out after it
  std::filesystem::remove(file);
}

// A slot that lets go of a sounding buffer fades it out as Stop does: the
// release, a load into the slot and a duplicate onto it, each at 50 ms.
TEST(MixerPelvar, ABufferLetGoWhileSoundingFadesOut) {
  struct Case {
    const char* action;
    void (*let_go)(sound::Pelvar&, const char* file);
  };
  const Case cases[] = {
      {"release", [](sound::Pelvar& p, const char*) { p.ds_rel(3, 3); }},
      {"load", [](sound::Pelvar& p, const char* file) { p.ds_load(file, 3); }},
      {"duplicate", [](sound::Pelvar& p, const char*) { p.ds_dup(3, 4); }},
  };
  const std::filesystem::path file =
      write_wave(std::vector<std::int16_t>(22050, 10000), 22050, "mixer_pelvar_loud.wav");
  const std::filesystem::path silent =
      write_wave(std::vector<std::int16_t>(100, 0), 22050, "mixer_pelvar_silent.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    PelvarOnMixer on;
    sound::Pelvar& pelvar = on.pelvar;
    const std::vector<std::int16_t>& samples = on.output.samples;
    ASSERT_EQ(on.initResult, 0);
    pelvar.ds_load(file.c_str(), 3);
    pelvar.ds_load(silent.c_str(), 4);
    ASSERT_EQ(pelvar.state().slotInUse[3], 1);
    ASSERT_EQ(pelvar.state().slotInUse[4], 1);
    ASSERT_EQ(pelvar.ds_loop(3, 0), 0);
    on.platform.advance(50);
    c.let_go(pelvar, silent.c_str());
    on.platform.advance(20);
    pelvar.ds_rel(0, 0);
    on.finish();

    // 1102 frames are due by 50 ms; then 5 ms (110 frames) of fade to silence.
    const std::size_t at = 1102;
    ASSERT_EQ(samples.size(), 70u * 22050 / 1000);
    EXPECT_EQ(samples[at - 1], 10000);
    EXPECT_GT(samples[at], 9800) << "cut, not faded";
    for (std::size_t i = at + 1; i < at + 120; ++i) {
      ASSERT_LE(samples[i], samples[i - 1]) << "frame " << i;
      ASSERT_LE(samples[i - 1] - samples[i], 200) << "frame " << i;
    }
    EXPECT_EQ(samples[at + 111], 0);
  }
  std::filesystem::remove(file);
  std::filesystem::remove(silent);
}

}  // namespace
}  // namespace mixer_test
