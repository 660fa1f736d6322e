#pragma once
// What the resamplers' loops share: reading a sample of either width as an
// integer, the fixed-point position, the integer weights, and the marks for
// the machine-specific forms of a loop.

#include <cstdint>
#include <cstring>

#include "mixer/mix_kernels.hpp"

// GCC vectorises loops like these in full only at -O3, whatever the build's level.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define MIX_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define MIX_KERNEL
#endif
#if defined(__x86_64__)
#define MIX_AVX2 __attribute__((target("avx2")))
#endif

namespace platform::mixer {

// Weights are integers of this many fractional bits, in both resamplers.
inline constexpr int kWeightBits = 14;
inline constexpr float kWeightScale = 1.0f / static_cast<float>(1 << kWeightBits);

// A sample as an integer of its own full scale: 16-bit signed, 8-bit unsigned
// about 128.
template <typename Sample>
inline int sample_int(const std::uint8_t* at) {
  if constexpr (sizeof(Sample) == 1) {
    return static_cast<int>(*at) - 128;
  } else {
    std::int16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
}

// Frame indices fit in 31 bits: the largest buffer holds 2^28 frames.
inline std::int32_t frame_of(std::uint64_t pos) { return static_cast<std::int32_t>(pos >> 32); }

// Adds one output frame, `first` and `second` being the left and right sums
// (the same for a mono source) in units of the weights.
template <int kChannels, int kOut>
inline void add_frame(const Stretch& s, std::size_t i, int first, int second) {
  const float fi = static_cast<float>(i);
  const float left = static_cast<float>(first) * kWeightScale;
  const float right = static_cast<float>(second) * kWeightScale;
  if constexpr (kOut == 2) {
    s.outLeft[i] += left * (s.left.start + fi * s.left.step);
    s.outRight[i] += right * (s.right.start + fi * s.right.step);
  } else {
    const float mono = kChannels == 2 ? 0.5f * (left + right) : left;
    s.outLeft[i] += mono * (s.left.start + fi * s.left.step);
  }
}

// Whether the AVX2 forms may run on this machine.
bool has_avx2();

// The eight forms of one loop, by sample width, source channels and mix
// channels; Form<Sample, kChannels, kOut>::run is each. Each Form has a name
// of its own in the whole library: GCC made one instance of this template for
// two Forms of the same name in two files' anonymous namespaces.
template <template <typename, int, int> typename Form>
MixKernel form_for(WORD bits, WORD channels, WORD outChannels) {
  static constexpr MixKernel kForms[2][2][2] = {
      {{Form<std::uint8_t, 1, 1>::run, Form<std::uint8_t, 1, 2>::run},
       {Form<std::uint8_t, 2, 1>::run, Form<std::uint8_t, 2, 2>::run}},
      {{Form<std::int16_t, 1, 1>::run, Form<std::int16_t, 1, 2>::run},
       {Form<std::int16_t, 2, 1>::run, Form<std::int16_t, 2, 2>::run}},
  };
  return kForms[bits == 16][channels == 2][outChannels == 2];
}

}  // namespace platform::mixer
