#include "demo/demo_effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "demo/wave_file_writer.hpp"

namespace demo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::int16_t to_pcm16(double value) {
  double clamped = std::clamp(value, -1.0, 1.0);
  return static_cast<std::int16_t>(std::lround(clamped * 32767.0));
}

// Every effect ends on a fade to nothing along half a cosine: a sound that
// stops above silence ends in a click, loudest in the quiet the demo plays
// its effects into.
constexpr double kFadeOutSeconds = 0.05;

std::vector<std::uint8_t> faded_wave(std::vector<std::int16_t> samples, std::uint16_t channels,
                                     std::uint32_t rate,
                                     const std::vector<ExtraChunk>& extraChunks = {}) {
  const std::size_t frames = samples.size() / channels;
  const std::size_t fade =
      std::min(frames, static_cast<std::size_t>(std::lround(rate * kFadeOutSeconds)));
  for (std::size_t i = 0; i < fade; ++i) {
    // 1 at the fade's first frame, exactly 0 at the sound's last.
    const double gain = fade < 2 ? 0.0
                                 : 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                                        static_cast<double>(fade - 1));
    const std::size_t frame = frames - fade + i;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      std::int16_t& sample = samples[frame * channels + channel];
      sample = static_cast<std::int16_t>(std::lround(sample * gain));
    }
  }
  return write_wave_file(samples, channels, rate, extraChunks);
}

// A LIST chunk naming the sound, with its last text of odd length unpadded so
// that the chunk itself has an odd size: the loader must skip its pad byte.
ExtraChunk info_list(const std::string& title) {
  ExtraChunk list{"LIST", {'I', 'N', 'F', 'O'}};
  auto add_text = [&list](const char* id, const std::string& text) {
    list.body.insert(list.body.end(), id, id + 4);
    auto size = static_cast<std::uint32_t>(text.size() + 1);
    for (int shift = 0; shift < 32; shift += 8) {
      list.body.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    list.body.insert(list.body.end(), text.begin(), text.end());
    list.body.push_back(0);
  };
  add_text("INAM", title + (title.size() % 2 == 0 ? " " : ""));  // an even size
  add_text("ISFT", "demo");
  return list;
}

std::vector<std::uint8_t> blip() {
  constexpr std::uint32_t rate = 22050;
  constexpr std::size_t frames = rate * 12 / 100;
  std::vector<std::int16_t> samples(frames);
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double frequency = 880.0 + 440.0 * t / 0.12;
    phase += frequency / rate;
    double square = std::fmod(phase, 1.0) < 0.5 ? 1.0 : -1.0;
    double attack = std::min(1.0, t / 0.004);
    samples[i] = to_pcm16(0.45 * square * attack * std::exp(-t * 28.0));
  }
  return faded_wave(std::move(samples), 1, rate);
}

std::vector<std::uint8_t> chime() {
  constexpr std::uint32_t rate = 44100;
  constexpr std::size_t frames = rate * 3 / 2;
  struct Partial {
    double ratio, level, decayPerSecond;
  };
  constexpr Partial partials[] = {
      {1.0, 0.50, 2.2}, {2.76, 0.25, 3.5}, {5.40, 0.14, 5.0}, {8.93, 0.07, 7.0}};
  constexpr double fundamental = 1046.5;  // C6
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double left = 0.0, right = 0.0;
    for (const Partial& p : partials) {
      double tone = p.level * std::exp(-t * p.decayPerSecond);
      // Slightly detuned between the ears, so the bell beats and is wide.
      left += tone * std::sin(kTwoPi * fundamental * p.ratio * t);
      right += tone * std::sin(kTwoPi * fundamental * p.ratio * 1.003 * t);
    }
    double attack = std::min(1.0, t / 0.002);
    samples[2 * i] = to_pcm16(0.7 * left * attack);
    samples[2 * i + 1] = to_pcm16(0.7 * right * attack);
  }
  return faded_wave(std::move(samples), 2, rate, {info_list("chime")});
}

std::vector<std::uint8_t> whoosh() {
  constexpr std::uint32_t rate = 22050;
  constexpr std::size_t frames = rate;
  std::vector<std::int16_t> samples(frames * 2);
  std::uint32_t noise = 0x2545F491u;
  double low = 0.0, band = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / frames;
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    double white = static_cast<double>(noise) / 4294967295.0 * 2.0 - 1.0;
    // A state-variable band-pass whose centre rises and falls with the swell.
    double swell = std::sin(std::numbers::pi * t);
    double centre = 300.0 + 2500.0 * swell;
    double f = 2.0 * std::sin(std::numbers::pi * centre / rate);
    low += f * band;
    double high = white - low - 0.6 * band;
    band += f * high;
    double value = 0.8 * band * swell * swell;
    double pan = t;  // left to right
    samples[2 * i] = to_pcm16(value * std::cos(pan * std::numbers::pi / 2));
    samples[2 * i + 1] = to_pcm16(value * std::sin(pan * std::numbers::pi / 2));
  }
  return faded_wave(std::move(samples), 2, rate);
}

}  // namespace

std::vector<SoundEffect> synthesize_demo_effects() {
  return {{"blip.wav", blip()}, {"chime.wav", chime()}, {"whoosh.wav", whoosh()}};
}

}  // namespace demo
