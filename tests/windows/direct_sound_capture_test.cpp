// PELVAR.dll as users get it, on Wine's own DirectSound, through a host
// script of plughost.exe. ALSA is pointed, for that process alone, at a
// configuration whose default device writes Wine's mix into a file: 48 kHz,
// two channels of 32-bit floats after a 44-byte header (which calls them
// integers).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/wave_file_writer.hpp"
#include "sound/pelvar_instance.hpp"
#include "wine_process.hpp"

namespace {

constexpr double kCaptureRate = 48000.0;
constexpr std::size_t kCaptureHeaderBytes = 44;
constexpr int kToneMs = 400;
constexpr int kToneRate = 22050;

// What sounded between two stretches of silence.
struct Burst {
  double startMs;
  double lengthMs;
  double leftRms;
  double rightRms;
};

std::vector<Burst> bursts_of(const std::string& capture) {
  std::vector<float> samples((capture.size() - kCaptureHeaderBytes) / 4);
  static_assert(sizeof(float) == 4);
  std::memcpy(samples.data(), capture.data() + kCaptureHeaderBytes, samples.size() * 4);
  const std::size_t frames = samples.size() / 2;
  // Louder than Wine's mixing noise, far below the tone at its quietest here.
  const double threshold = 0.002;
  // Silence shorter than this is the tone's own zero crossings.
  const std::size_t gapFrames = static_cast<std::size_t>(0.05 * kCaptureRate);
  std::vector<Burst> found;
  std::size_t frame = 0;
  while (frame < frames) {
    auto loud = [&](std::size_t f) {
      return std::abs(static_cast<double>(samples[2 * f])) > threshold ||
             std::abs(static_cast<double>(samples[2 * f + 1])) > threshold;
    };
    if (!loud(frame)) {
      ++frame;
      continue;
    }
    const std::size_t start = frame;
    std::size_t last = frame;
    while (frame < frames && frame - last < gapFrames) {
      if (loud(frame)) last = frame;
      ++frame;
    }
    double left = 0;
    double right = 0;
    for (std::size_t f = start; f <= last; ++f) {
      left += std::pow(static_cast<double>(samples[2 * f]), 2);
      right += std::pow(static_cast<double>(samples[2 * f + 1]), 2);
    }
    const double count = static_cast<double>(last - start + 1);
    found.push_back({static_cast<double>(start) * 1000.0 / kCaptureRate,
                     count * 1000.0 / kCaptureRate, std::sqrt(left / count),
                     std::sqrt(right / count)});
  }
  return found;
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// A mono sine of constant level, so that its level and length are plain.
std::string tone_file() {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(kToneRate * kToneMs / 1000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(
        12000.0 * std::sin(2.0 * 3.141592653589793 * 441.0 * static_cast<double>(i) / kToneRate));
  }
  const std::vector<std::uint8_t> file = demo::write_wave_file(samples, 1, kToneRate);
  return std::string(file.begin(), file.end());
}

// The folder the run's files are in, from the script that runs the case
// (direct_sound_capture.sh), or empty when the case is run on its own.
std::string work_dir() {
  const char* dir = std::getenv("E2E_CAPTURE_DIR");
  return dir != nullptr ? dir : "";
}

// Each sound stands apart from the next by a wait longer than itself.
const char* const kScript =
    "window main 0\n"
    "call _ds_init@16 @main 44100 2 \"\"\n"
    "expect 0\n"
    "call _ds_load@16 0 \"tone.wav\" 1\n"
    "wait 300\n"
    "call _ds_play@16 1 0\n"  // 1: as loaded
    "wait 800\n"
    "call _ds_pan@16 1 -10000\n"
    "call _ds_play@16 1 0\n"  // 2: left only
    "wait 800\n"
    "call _ds_pan@16 1 10000\n"
    "call _ds_play@16 1 0\n"  // 3: right only
    "wait 800\n"
    "call _ds_pan@16 1 0\n"
    "call _ds_vol@16 1 94\n"
    "call _ds_play@16 1 0\n"  // 4: 6 dB down
    "wait 800\n"
    "call _ds_vol@16 1 100\n"
    "call _ds_setf@16 1 44100\n"
    "call _ds_play@16 1 0\n"  // 5: twice as fast, half as long
    "wait 800\n"
    "call _ds_setf@16 1 22050\n"
    "call _ds_loop@16 1 0\n"  // 6: until stopped
    "wait 1500\n"
    "call _ds_stop@16 1\n"
    "wait 500\n";

// Wine gives a process started from another the Windows environment only, and
// ALSA reads its own from the Unix one: so the script starts plughost.exe, and
// these two cases write its files before and judge what it left after.
TEST(DirectSoundCapture, WritesTheRunsFiles) {
  const std::string work = work_dir();
  if (work.empty()) GTEST_SKIP() << "run by direct_sound_capture.sh";
  wine_test::write_file(work + "/tone.wav", tone_file());
  wine_test::write_file(work + "/alsa.conf",
                        "</usr/share/alsa/alsa.conf>\n"
                        "pcm.!default {\n"
                        "  type file\n"
                        "  slave.pcm \"null\"\n"
                        "  file \"" +
                            work +
                            "/capture.wav\"\n"
                            "  format \"wav\"\n"
                            "}\n");
  wine_test::write_file(work + "/effects.script", kScript);
}

TEST(DirectSoundCapture, PlayPanVolumeFrequencyAndLoopAreHeard) {
  const std::string work = work_dir();
  if (work.empty()) GTEST_SKIP() << "run by direct_sound_capture.sh";
  const std::string output = wine_test::read_file(work + "/plughost.out");
  EXPECT_NE(output.find("_ds_load@16 0 \"tone.wav\" 1 = -" + std::to_string(tone_file().size())),
            std::string::npos)
      << output;
  const std::string capture = work + "/capture.wav";
  const std::string captured = wine_test::read_file(capture);
  ASSERT_GT(captured.size(), kCaptureHeaderBytes) << "nothing reached the capture file";
  const std::vector<Burst> bursts = bursts_of(captured);
  ASSERT_EQ(bursts.size(), 6u) << "six sounds, each apart";
  for (std::size_t i = 1; i < bursts.size(); ++i) {
    EXPECT_GT(bursts[i].startMs - bursts[i - 1].startMs, 700.0) << "sound " << i + 1;
  }
  // Lengths in ms, within what Wine's mixing periods blur.
  const double slack = 40.0;
  EXPECT_NEAR(bursts[0].lengthMs, kToneMs, slack);
  EXPECT_NEAR(bursts[1].lengthMs, kToneMs, slack);
  EXPECT_NEAR(bursts[2].lengthMs, kToneMs, slack);
  EXPECT_NEAR(bursts[3].lengthMs, kToneMs, slack);
  EXPECT_NEAR(bursts[4].lengthMs, kToneMs / 2.0, slack);
  // Wine mixes into the file as fast as the null device takes it, so the
  // capture's clock is not the script's: the loop is judged by sounding on
  // past the sound's own end, and the stop by the silence after it.
  EXPECT_GT(bursts[5].lengthMs, 2.0 * kToneMs) << "looped";
  const double captureMs =
      static_cast<double>(captured.size() - kCaptureHeaderBytes) / 8.0 * 1000.0 / kCaptureRate;
  EXPECT_GT(captureMs - (bursts[5].startMs + bursts[5].lengthMs), 100.0) << "stopped";

  const Burst& centre = bursts[0];
  EXPECT_NEAR(decibels(centre.leftRms / centre.rightRms), 0.0, 0.5) << "centred";
  EXPECT_LT(decibels(bursts[1].rightRms / bursts[1].leftRms), -40.0) << "left only";
  EXPECT_LT(decibels(bursts[2].leftRms / bursts[2].rightRms), -40.0) << "right only";
  // The level SetVolume is given, in hundredths of a decibel.
  const double expectedDb = sound::Pelvar::volume_level(94) / 100.0;
  EXPECT_NEAR(decibels(bursts[3].leftRms / centre.leftRms), expectedDb, 0.5);
  EXPECT_NEAR(decibels(bursts[3].rightRms / centre.rightRms), expectedDb, 0.5);
  EXPECT_NEAR(decibels(bursts[4].leftRms / centre.leftRms), 0.0, 1.0) << "full volume again";
}

}  // namespace
