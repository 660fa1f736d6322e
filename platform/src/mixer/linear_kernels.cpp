// Linear interpolation between the two frames round each position.

#include "mixer/kernel_support.hpp"
#include "mixer/mix_kernels.hpp"

namespace platform::mixer {
namespace {

template <typename Sample, int kChannels, int kOut>
[[gnu::always_inline]] inline void linear(const Stretch& s) {
  constexpr int kBytes = static_cast<int>(sizeof(Sample));
  const std::uint8_t* __restrict src = s.src;
  float* __restrict outLeft = s.outLeft;
  float* __restrict outRight = s.outRight;
  const auto n = static_cast<std::int32_t>(s.count);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint64_t p = s.pos + static_cast<std::uint64_t>(i) * s.inc;
    const std::uint8_t* at = src + frame_of(p) * (kChannels * kBytes);
    const float f = fraction_of(p);
    const float fi = static_cast<float>(i);
    const float a0 = sample_value<Sample>(at);
    const float b0 = sample_value<Sample>(at + kChannels * kBytes);
    const float first = a0 + (b0 - a0) * f;
    float second = first;
    if constexpr (kChannels == 2) {
      const float a1 = sample_value<Sample>(at + kBytes);
      const float b1 = sample_value<Sample>(at + 3 * kBytes);
      second = a1 + (b1 - a1) * f;
    }
    if constexpr (kOut == 2) {
      outLeft[i] += first * (s.left.start + fi * s.left.step);
      outRight[i] += second * (s.right.start + fi * s.right.step);
    } else {
      const float mono = kChannels == 2 ? 0.5f * (first + second) : first;
      outLeft[i] += mono * (s.left.start + fi * s.left.step);
    }
  }
}

#define LINEAR_KERNEL(name, Sample, channels, out) \
  MIX_KERNEL void name(const Stretch& s) { linear<Sample, channels, out>(s); }

LINEAR_KERNEL(linear_s16_mono_to_stereo, std::int16_t, 1, 2)
LINEAR_KERNEL(linear_s16_stereo_to_stereo, std::int16_t, 2, 2)
LINEAR_KERNEL(linear_s16_mono_to_mono, std::int16_t, 1, 1)
LINEAR_KERNEL(linear_s16_stereo_to_mono, std::int16_t, 2, 1)
LINEAR_KERNEL(linear_u8_mono_to_stereo, std::uint8_t, 1, 2)
LINEAR_KERNEL(linear_u8_stereo_to_stereo, std::uint8_t, 2, 2)
LINEAR_KERNEL(linear_u8_mono_to_mono, std::uint8_t, 1, 1)
LINEAR_KERNEL(linear_u8_stereo_to_mono, std::uint8_t, 2, 1)

}  // namespace

MixKernel linear_kernel(WORD bits, WORD channels, WORD outChannels) {
  static constexpr MixKernel kKernels[2][2][2] = {
      {{linear_u8_mono_to_mono, linear_u8_mono_to_stereo},
       {linear_u8_stereo_to_mono, linear_u8_stereo_to_stereo}},
      {{linear_s16_mono_to_mono, linear_s16_mono_to_stereo},
       {linear_s16_stereo_to_mono, linear_s16_stereo_to_stereo}},
  };
  return kKernels[bits == 16][channels == 2][outChannels == 2];
}

}  // namespace platform::mixer
