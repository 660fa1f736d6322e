// The band-limited resampler: each output frame is the dot product of the
// frames in the filter's window with the weights of its phase, which are
// interpolated between the two nearest phases of the table. Eight taps at a
// time, in vectors the compiler maps onto whatever the machine has.

#include "mixer/kernel_support.hpp"
#include "mixer/mix_kernels.hpp"

// The vector helpers are always inlined, so no vector ever crosses a call
// whose convention the target clones could disagree on.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace platform::mixer {
namespace {

using Floats = float __attribute__((vector_size(32)));
using Halves = float __attribute__((vector_size(16)));
using Shorts = std::int16_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(8)));

#define SINC_INLINE [[gnu::always_inline]] inline

SINC_INLINE Floats load_floats(const float* at) {
  Floats v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Eight samples as floats of their own full scale.
template <typename Sample>
SINC_INLINE Floats load_samples(const std::uint8_t* at) {
  if constexpr (sizeof(Sample) == 1) {
    Bytes v;
    std::memcpy(&v, at, sizeof v);
    return __builtin_convertvector(v, Floats) - 128.0f;
  } else {
    Shorts v;
    std::memcpy(&v, at, sizeof v);
    return __builtin_convertvector(v, Floats);
  }
}

SINC_INLINE Halves fold(Floats v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

SINC_INLINE float sum_of(Floats v) {
  const Halves h = fold(v);
  return (h[0] + h[2]) + (h[1] + h[3]);
}

constexpr std::uint32_t kPhaseShift = 32 - kPhaseBits;
constexpr float kBetweenPhases = 1.0f / static_cast<float>(1u << kPhaseShift);

// kTaps is the filter's tap count when known at compile time, 0 otherwise.
template <typename Sample, int kChannels, int kOut, std::uint32_t kTaps>
SINC_INLINE void sinc(const Stretch& s) {
  constexpr std::size_t kFrameBytes = kChannels * sizeof(Sample);
  const std::uint32_t taps = kTaps != 0 ? kTaps : s.filter->taps;
  const std::uint32_t half = taps / 2;
  const float* table = s.filter->table;
  float* __restrict outLeft = s.outLeft;
  float* __restrict outRight = s.outRight;
  std::uint64_t pos = s.pos;
  for (std::size_t i = 0; i < s.count; ++i, pos += s.inc) {
    const auto fraction = static_cast<std::uint32_t>(pos);
    const float* weights = table + (fraction >> kPhaseShift) * 2 * taps;
    const float between =
        static_cast<float>(static_cast<std::int32_t>(fraction & ((1u << kPhaseShift) - 1))) *
        kBetweenPhases;
    const std::uint8_t* at =
        s.src + static_cast<std::ptrdiff_t>(frame_of(pos) - static_cast<std::int32_t>(half) + 1) *
                    static_cast<std::ptrdiff_t>(kFrameBytes);
    Floats sum = {};
    for (std::uint32_t k = 0; k < taps; k += 8) {
      const Floats w = load_floats(weights + k) + between * load_floats(weights + taps + k);
      if constexpr (kChannels == 1) {
        sum += w * load_samples<Sample>(at + k * sizeof(Sample));
      } else {
        // Four frames of left and right, against each weight twice.
        const Floats lo = __builtin_shufflevector(w, w, 0, 0, 1, 1, 2, 2, 3, 3);
        const Floats hi = __builtin_shufflevector(w, w, 4, 4, 5, 5, 6, 6, 7, 7);
        sum += lo * load_samples<Sample>(at + 2 * k * sizeof(Sample));
        sum += hi * load_samples<Sample>(at + (2 * k + 8) * sizeof(Sample));
      }
    }
    const float fi = static_cast<float>(i);
    float first;
    float second;
    if constexpr (kChannels == 1) {
      first = second = sum_of(sum);
    } else {
      const Halves h = fold(sum);  // left, right, left, right
      first = h[0] + h[2];
      second = h[1] + h[3];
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

// The common filters get loops of a known length.
template <typename Sample, int kChannels, int kOut>
SINC_INLINE void sinc_any(const Stretch& s) {
  switch (s.filter->taps) {
    case 16:
      sinc<Sample, kChannels, kOut, 16>(s);
      break;
    case 24:
      sinc<Sample, kChannels, kOut, 24>(s);
      break;
    default:
      sinc<Sample, kChannels, kOut, 0>(s);
      break;
  }
}

#define SINC_KERNEL(name, Sample, channels, out) \
  MIX_KERNEL void name(const Stretch& s) { sinc_any<Sample, channels, out>(s); }

SINC_KERNEL(sinc_s16_mono_to_stereo, std::int16_t, 1, 2)
SINC_KERNEL(sinc_s16_stereo_to_stereo, std::int16_t, 2, 2)
SINC_KERNEL(sinc_s16_mono_to_mono, std::int16_t, 1, 1)
SINC_KERNEL(sinc_s16_stereo_to_mono, std::int16_t, 2, 1)
SINC_KERNEL(sinc_u8_mono_to_stereo, std::uint8_t, 1, 2)
SINC_KERNEL(sinc_u8_stereo_to_stereo, std::uint8_t, 2, 2)
SINC_KERNEL(sinc_u8_mono_to_mono, std::uint8_t, 1, 1)
SINC_KERNEL(sinc_u8_stereo_to_mono, std::uint8_t, 2, 1)

}  // namespace

MixKernel sinc_kernel(WORD bits, WORD channels, WORD outChannels) {
  static constexpr MixKernel kKernels[2][2][2] = {
      {{sinc_u8_mono_to_mono, sinc_u8_mono_to_stereo},
       {sinc_u8_stereo_to_mono, sinc_u8_stereo_to_stereo}},
      {{sinc_s16_mono_to_mono, sinc_s16_mono_to_stereo},
       {sinc_s16_stereo_to_mono, sinc_s16_stereo_to_stereo}},
  };
  return kKernels[bits == 16][channels == 2][outChannels == 2];
}

}  // namespace platform::mixer
