/*
 * Decodes 8 or 16-bit PCM into interleaved floats, with what follows the last frame stored beside
 * it, so that a reader of two neighbouring frames needs no special case at the end.
 */
#include <algorithm>

#include "mixer/engine.hpp"

namespace platform::mixer {
namespace {

float sample_at(const std::uint8_t* bytes, WORD bitsPerSample, std::size_t index) {
  // 8-bit PCM is unsigned round 128: 0 gives -1, 128 gives 0.
  if (bitsPerSample == 8) return (static_cast<float>(bytes[index]) - 128.0f) / 128.0f;
  const auto low = static_cast<unsigned>(bytes[2 * index]);
  const auto high = static_cast<unsigned>(bytes[2 * index + 1]);
  // Low byte first, then read as signed: bytes 0x00 0x80 make 0x8000, which is -32768 and so -1.0.
  const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  return static_cast<float>(value) / 32768.0f;
}

}  // namespace

std::shared_ptr<const FloatFrames> decode_floats(const SampleData& data) {
  auto floats = std::make_shared<FloatFrames>();
  const std::size_t channels = data.format.nChannels;
  const std::size_t frames = data.bytes / data.format.nBlockAlign;
  floats->channels = data.format.nChannels;
  floats->frames = static_cast<std::uint32_t>(frames);
  floats->looped.resize((frames + 1) * channels);
  for (std::size_t i = 0; i < frames * channels; ++i) {
    floats->looped[i] = sample_at(data.pcm.data(), data.format.wBitsPerSample, i);
  }
  // The first frame again after the last, as a loop continues.
  std::copy_n(floats->looped.begin(), channels,
              floats->looped.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  // The last frame, then one of silence, for a sound played once.
  floats->endOnce.assign(2 * channels, 0.0f);
  std::copy_n(floats->looped.begin() + static_cast<std::ptrdiff_t>((frames - 1) * channels),
              channels, floats->endOnce.begin());
  return floats;
}

}  // namespace platform::mixer
