#pragma once
// The inner loops of the mix: one voice's samples, read in their own PCM format
// from a 32.32 fixed-point position, resampled, weighted by a gain that moves in
// a straight line, and added into planar float accumulators.

#include <cstddef>
#include <cstdint>

#include "mixer/sinc_filters.hpp"
#include "platform/resampler.hpp"
#include "platform/win_types.hpp"

namespace platform::mixer {

// A gain that starts at `start` and moves by `step` each frame.
struct GainLine {
  float start = 0.0f;
  float step = 0.0f;
};

// `count` output frames of one voice from `pos`, counted in frames from `src`.
// The linear resampler reads frames i and i + 1 for a position between them;
// the band-limited one the filter's window round it. Gains are already scaled
// from the samples' full scale to 1.
struct Stretch {
  const std::uint8_t* src = nullptr;
  std::uint64_t pos = 0;
  std::uint64_t inc = 0;
  std::size_t count = 0;
  GainLine left;
  GainLine right;
  float* outLeft = nullptr;
  float* outRight = nullptr;  // null when the mix is mono
  const SincFilter* filter = nullptr;
};

using MixKernel = void (*)(const Stretch&);

// For samples of `bits` (8 or 16) and `channels` (1 or 2) into a mix of
// `outChannels`: the machine's fastest form.
MixKernel linear_kernel(WORD bits, WORD channels, WORD outChannels);
MixKernel sinc_kernel(WORD bits, WORD channels, WORD outChannels);
// The forms that run on any machine, which give exactly the same numbers.
MixKernel portable_linear_kernel(WORD bits, WORD channels, WORD outChannels);
MixKernel portable_sinc_kernel(WORD bits, WORD channels, WORD outChannels);

// The gain that takes a sample of this width to full scale 1.
inline float full_scale_gain(WORD bits) { return bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f; }

// Planar float to interleaved 16-bit with clipping.
void float_to_s16(const float* left, const float* right, std::size_t count, std::int16_t* out);
void float_to_s16_mono(const float* mono, std::size_t count, std::int16_t* out);

}  // namespace platform::mixer
