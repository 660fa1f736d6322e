// Where play calls made on the real clock land in the WAV file that the mixer
// writes as time passes: each call's time on the monotonic clock beside the
// time of the frame its sound starts at (the file's first frame being the
// clock's origin). The sound is one full-scale frame, so its start is exact.
//
// BENCH_EFFECT_PLACE_CALLS sets how many calls (default 1000).
//
//   BENCH effect_place_p50_ms, effect_place_p99_ms, effect_place_max_ms (how far
//         from its call, either way), effect_place_early_max_ms, effect_place_calls

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "bench/support/sound_buffers.hpp"
#include "mixer/engine.hpp"
#include "mixer/outputs.hpp"
#include "platform/sound_rules.hpp"
#include "real/real_platform.hpp"

namespace {

using namespace platform;

constexpr std::int16_t kClick = 30000;

IDirectSoundBuffer* make_click(IDirectSound& device) {
  std::int16_t samples[64] = {kClick};
  return bench::make_buffer(device, pcm_format(1, 16, 44100), samples, sizeof samples, 0);
}

// The frames at which a click starts: left samples of at least half its level.
std::vector<std::size_t> onsets(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  rate = info.samplerate;
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  std::vector<std::size_t> found;
  for (std::size_t frame = 0; frame < static_cast<std::size_t>(info.frames); ++frame) {
    if (samples[frame * static_cast<std::size_t>(info.channels)] >= kClick / 2) {
      found.push_back(frame);
    }
  }
  return found;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = bench::take_arguments(
          argc, argv, "where play calls made on the real clock land in the mixer's WAV file"))
    return *exit;
  std::size_t calls = 1000;
  if (const char* text = std::getenv("BENCH_EFFECT_PLACE_CALLS")) {
    calls = static_cast<std::size_t>(std::max(10L, std::atol(text)));
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("bench_effect_place_" + std::to_string(getpid()) + ".wav"))
                               .string();
  real::MonotonicClock clock;
  mixer::Mixer mixer(mixer::MixerOptions{Resampler::Linear, &clock});
  mixer::WavFile wav(path);
  if (!wav.open(mixer.mix_format())) {
    std::fprintf(stderr, "bench_effect_place: %s\n", wav.error().c_str());
    return 1;
  }
  mixer.attach(&wav);
  IDirectSound* device = nullptr;
  mixer.DirectSoundCreate(nullptr, &device, nullptr);
  IDirectSoundBuffer* click = make_click(*device);
  if (click == nullptr) return 1;

  std::vector<std::uint64_t> calledUs;
  calledUs.reserve(calls);
  const std::uint64_t originUs = clock.now_us();
  mixer.engine().start_clock(originUs);
  {
    // The pacer renders the time up to now every 10 ms; the calls come in between.
    mixer::RealTimePacer pacer(mixer);
    std::mt19937 random(17);
    std::uniform_int_distribution<int> gapUs(3000, 9000);
    for (std::size_t i = 0; i < calls; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
      // As _ds_play@16 does it.
      calledUs.push_back(clock.now_us());
      click->Stop();
      click->SetCurrentPosition(0);
      click->Play(0, 0, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  click->Release();
  device->Release();
  mixer.attach(nullptr);
  wav.close();

  int rate = 0;
  const std::vector<std::size_t> found = onsets(path, rate);
  std::filesystem::remove(path);
  if (found.size() != calls || rate <= 0) {
    std::fprintf(stderr, "bench_effect_place: %zu clicks in the file, %zu calls\n", found.size(),
                 calls);
    return 1;
  }
  std::vector<double> offMs;
  double earlyMs = 0.0;
  for (std::size_t i = 0; i < calls; ++i) {
    const double heardUs =
        static_cast<double>(originUs) + static_cast<double>(found[i]) * 1e6 / rate;
    const double errorMs = (heardUs - static_cast<double>(calledUs[i])) / 1000.0;
    offMs.push_back(std::abs(errorMs));
    earlyMs = std::max(earlyMs, -errorMs);
  }
  std::printf("BENCH effect_place_calls %zu count\n", calls);
  std::printf("BENCH effect_place_p50_ms %.3f ms\n", percentile(offMs, 0.50));
  std::printf("BENCH effect_place_p99_ms %.3f ms\n", percentile(offMs, 0.99));
  std::printf("BENCH effect_place_max_ms %.3f ms\n", percentile(offMs, 1.0));
  std::printf("BENCH effect_place_early_max_ms %.3f ms\n", earlyMs);
  return 0;
}
