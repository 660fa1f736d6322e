// The demo's own sounds, on the samples it generates.

#include "demo/demo_effects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/wave_loader.hpp"

namespace demo {
namespace {

struct Pcm16 {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;  // interleaved frames
};

Pcm16 samples_of(const std::vector<std::uint8_t>& wave) {
  sound::WaveChunks chunks;
  Pcm16 pcm;
  EXPECT_EQ(sound::wave_parse(wave, chunks), 1);
  std::memcpy(&pcm.channels, wave.data() + chunks.formatOffset + 2, sizeof pcm.channels);
  std::memcpy(&pcm.rate, wave.data() + chunks.formatOffset + 4, sizeof pcm.rate);
  pcm.samples.resize(chunks.dataSize / 2);
  std::memcpy(pcm.samples.data(), wave.data() + chunks.dataOffset, pcm.samples.size() * 2);
  return pcm;
}

int peak(std::vector<std::int16_t>::const_iterator from,
         std::vector<std::int16_t>::const_iterator to) {
  int highest = 0;
  for (auto it = from; it != to; ++it) highest = std::max(highest, std::abs(int{*it}));
  return highest;
}

// A sound that stops above silence ends in a click, which the demo would put
// into the quiet of its pause: each effect fades to nothing, and still sounds
// before it does.
TEST(DemoEffects, EachEndsInSilence) {
  const std::vector<SoundEffect> effects = synthesize_demo_effects();
  ASSERT_EQ(effects.size(), 3u);
  for (const SoundEffect& effect : effects) {
    SCOPED_TRACE(effect.name);
    const Pcm16 pcm = samples_of(effect.wave);
    ASSERT_GT(pcm.channels, 0);
    const std::size_t tail = pcm.rate * 5 / 1000 * pcm.channels;  // the last 5 ms
    ASSERT_GT(pcm.samples.size(), 2 * tail);
    EXPECT_GT(peak(pcm.samples.begin(), pcm.samples.end()), 3277);  // above -20 dBFS
    EXPECT_LE(peak(pcm.samples.end() - static_cast<std::ptrdiff_t>(tail), pcm.samples.end()),
              33);  // -60 dBFS
    for (std::uint16_t channel = 0; channel < pcm.channels; ++channel) {
      EXPECT_EQ(pcm.samples[pcm.samples.size() - pcm.channels + channel], 0);
    }
  }
}

}  // namespace
}  // namespace demo
