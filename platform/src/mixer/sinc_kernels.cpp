// The band-limited resampler: each output frame is the dot product of the
// frames in the filter's window with its phase's weights, interpolated between
// the two nearest phases of the table. The arithmetic is in integers: samples
// as they are (8-bit ones widened about 128), integer weights, sums of 32
// bits. So the machine's pairwise multiply-add does two taps an operation, and
// the portable form gives exactly the same numbers.

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mixer/kernel_support.hpp"
#include "mixer/mix_kernels.hpp"

namespace platform::mixer {
namespace {

// The top 7 bits of a position's fraction choose the phase; the 25 bits below them say how far it
// lies towards the next one.
constexpr std::uint32_t kPhaseShift = 32 - kPhaseBits;

// The part of the fraction between two phases, as a multiplier of 15 bits.
inline int between_of(std::uint32_t fraction) {
  // Keeps the 15 bits just below the phase number, so the result runs from 0 to 32767 and fits a
  // signed 16-bit lane. A fraction of 0x01000000 gives 0x4000: halfway from phase 0 to phase 1.
  return static_cast<int>((fraction >> (kPhaseShift - 15)) & 0x7FFFu);
}

// A weight between two phases, rounded as the machine's rounding high multiply does.
inline int between_weights(int weight, int step, int between) {
  // Adding 0x4000 before the shift rounds to nearest, with halves going up: a step of 3 at 16384
  // adds 2, a step of -3 adds -1. The vector forms use mulhrs for the same sum, so changing the
  // rounding here makes the two disagree.
  return weight + ((step * between + 0x4000) >> 15);
}

// Where a position's window starts, and its phase's weights.
struct Window {
  const std::uint8_t* at;
  const std::int16_t* weights;  // then the steps, `taps` further on
  int between;
};

template <int kFrameBytes>
inline Window window_at(const Stretch& s, std::uint64_t pos, std::uint32_t taps,
                        std::uint32_t half) {
  const auto fraction = static_cast<std::uint32_t>(pos);
  // Signed, so that the arithmetic holds for a window that begins before frame 0. With 16 taps, a
  // position in frame 100 reads frames 93 to 108. Nothing is checked here: the caller must make
  // sure that the whole window can be read.
  const std::ptrdiff_t first = frame_of(pos) - static_cast<std::int32_t>(half) + 1;
  // A phase takes 2 * taps entries, weights and then steps. With 16 taps, a fraction of 0x40000000
  // is phase 32, whose weights start at entry 1024.
  return Window{s.src + first * kFrameBytes, s.filter->table + (fraction >> kPhaseShift) * 2 * taps,
                between_of(fraction)};
}

// ---- the portable form ----

template <typename Sample, int kChannels, int kOut>
void sinc_portable(const Stretch& s) {
  constexpr int kBytes = static_cast<int>(sizeof(Sample));
  constexpr int kFrameBytes = kChannels * kBytes;
  const std::uint32_t taps = s.filter->taps;
  const std::uint32_t half = taps / 2;
  std::uint64_t pos = s.pos;
  for (std::size_t i = 0; i < s.count; ++i, pos += s.inc) {
    const Window w = window_at<kFrameBytes>(s, pos, taps, half);
    // Full-scale 16-bit samples under weights that sum to 16384 reach about 2^29, which leaves a
    // factor of four in 32 bits for the filter's negative weights.
    int left = 0;
    int right = 0;
    for (std::uint32_t k = 0; k < taps; ++k) {
      const int weight = between_weights(w.weights[k], w.weights[taps + k], w.between);
      const std::uint8_t* frame = w.at + k * kFrameBytes;
      left += weight * sample_int<Sample>(frame);
      if constexpr (kChannels == 2) right += weight * sample_int<Sample>(frame + kBytes);
    }
    if constexpr (kChannels == 1) right = left;
    add_frame<kChannels, kOut>(s, i, left, right);
  }
}

// ---- MIX_AVX2 ----

#if defined(__x86_64__)

template <typename Sample>
MIX_AVX2 inline __m128i eight_samples(const std::uint8_t* at) {
  // Loads 8 bytes and not 16, so nothing past the eight samples is read. Taking 128 away puts
  // unsigned samples about zero: 0 becomes -128, 255 becomes 127.
  if constexpr (sizeof(Sample) == 1) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    return _mm_sub_epi16(_mm_cvtepu8_epi16(bytes), _mm_set1_epi16(128));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
}

template <typename Sample>
MIX_AVX2 inline __m256i sixteen_samples(const std::uint8_t* at) {
  if constexpr (sizeof(Sample) == 1) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_set1_epi16(128));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
}

// The steps lie a whole filter length after their weights, so taps is the full count even when
// weights already points part of the way into the phase.
MIX_AVX2 inline __m128i eight_weights(const std::int16_t* weights, std::uint32_t taps,
                                      __m128i between) {
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
  const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + taps));
  return _mm_add_epi16(w, _mm_mulhrs_epi16(step, between));
}

// A mono window: four partial sums of 32 bits.
template <typename Sample, std::uint32_t kTaps>
MIX_AVX2 inline __m128i mono_sums(const Window& w, std::uint32_t taps) {
  // A nonzero kTaps replaces the argument by a constant, which lets the compiler unroll the loop;
  // 0 keeps the count given at run time.
  if constexpr (kTaps != 0) taps = kTaps;
  constexpr std::uint32_t kBytes = sizeof(Sample);
  const __m256i between = _mm256_set1_epi16(static_cast<std::int16_t>(w.between));
  __m256i wide = _mm256_setzero_si256();
  std::uint32_t k = 0;
  // With 24 taps this runs once and leaves eight for the step below; with 16 or 32 it leaves none.
  for (; k + 16 <= taps; k += 16) {
    const __m256i weight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.weights + k));
    const __m256i step = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.weights + taps + k));
    const __m256i exact = _mm256_add_epi16(weight, _mm256_mulhrs_epi16(step, between));
    wide = _mm256_add_epi32(wide,
                            _mm256_madd_epi16(sixteen_samples<Sample>(w.at + k * kBytes), exact));
  }
  __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
  // As taps is a multiple of 8, what is left is exactly eight taps or nothing.
  if (k < taps) {
    const __m128i exact = eight_weights(w.weights + k, taps, _mm256_castsi256_si128(between));
    sums = _mm_add_epi32(sums, _mm_madd_epi16(eight_samples<Sample>(w.at + k * kBytes), exact));
  }
  return sums;
}

// A stereo window: left, right, left, right partial sums of 32 bits.
template <typename Sample, std::uint32_t kTaps>
MIX_AVX2 inline __m128i stereo_sums(const Window& w, std::uint32_t taps) {
  if constexpr (kTaps != 0) taps = kTaps;
  constexpr std::uint32_t kBytes = sizeof(Sample);
  const __m128i between = _mm_set1_epi16(static_cast<std::int16_t>(w.between));
  // Weights in pairs, each pair twice: (w0 w1) (w0 w1) (w2 w3) (w2 w3) ...
  const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  // Frames (L0 R0 L1 R1 ...) to (L0 L1 R0 R1 ...) in each half.
  const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1,
                                         4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
  __m256i wide = _mm256_setzero_si256();
  for (std::uint32_t k = 0; k < taps; k += 8) {
    const __m128i exact = eight_weights(w.weights + k, taps, between);
    // A permute across the whole register, because the weights sit in its lower half and the upper
    // frames need w4 to w7.
    const __m256i twice = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(exact), pairs);
    const __m256i frames =
        _mm256_shuffle_epi8(sixteen_samples<Sample>(w.at + 2 * k * kBytes), order);
    // With both sides paired as (L0 L1) (R0 R1), one multiply-add gives left and right sums in
    // turn.
    wide = _mm256_add_epi32(wide, _mm256_madd_epi16(frames, twice));
  }
  return _mm_add_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
}

// Four output frames at a time, so that the sums and the gains are vectors too.
template <typename Sample, int kChannels, int kOut, std::uint32_t kTaps>
MIX_AVX2 void sinc_avx2(const Stretch& s) {
  constexpr int kFrameBytes = kChannels * static_cast<int>(sizeof(Sample));
  const std::uint32_t taps = kTaps != 0 ? kTaps : s.filter->taps;
  const std::uint32_t half = taps / 2;
  const auto sums = [&](std::uint64_t pos) {
    const Window w = window_at<kFrameBytes>(s, pos, taps, half);
    if constexpr (kChannels == 1) {
      return mono_sums<Sample, kTaps>(w, taps);
    } else {
      return stereo_sums<Sample, kTaps>(w, taps);
    }
  };
  const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
  const __m128 scale = _mm_set1_ps(kWeightScale);
  std::uint64_t pos = s.pos;
  std::size_t i = 0;
  for (; i + 4 <= s.count; i += 4) {
    const __m128i a = sums(pos);
    const __m128i b = sums(pos + s.inc);
    const __m128i c = sums(pos + 2 * s.inc);
    const __m128i d = sums(pos + 3 * s.inc);
    pos += 4 * s.inc;
    __m128 first;
    __m128 second;
    if constexpr (kChannels == 1) {
      // Two rounds of horizontal adds bring the partial sums of a, b, c and d to one lane apiece,
      // in output order.
      const __m128i whole = _mm_hadd_epi32(_mm_hadd_epi32(a, b), _mm_hadd_epi32(c, d));
      first = second = _mm_mul_ps(_mm_cvtepi32_ps(whole), scale);
    } else {
      // Adds the upper left and right sums to the lower ones, so the low 64 bits hold the frame's
      // left and right totals.
      const auto pair = [](__m128i v) { return _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E)); };
      const __m128 ab = _mm_cvtepi32_ps(_mm_unpacklo_epi64(pair(a), pair(b)));
      const __m128 cd = _mm_cvtepi32_ps(_mm_unpacklo_epi64(pair(c), pair(d)));
      // ab is aL aR bL bR and cd likewise; the even lanes give the four lefts, the odd ones the
      // four rights.
      first = _mm_mul_ps(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)), scale);
      second = _mm_mul_ps(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)), scale);
    }
    // The gain is worked out from the frame's index and not carried from block to block, so
    // rounding errors do not build up along a ramp.
    const __m128 at = _mm_add_ps(lane, _mm_set1_ps(static_cast<float>(i)));
    const __m128 leftGain =
        _mm_add_ps(_mm_set1_ps(s.left.start), _mm_mul_ps(at, _mm_set1_ps(s.left.step)));
    if constexpr (kOut == 2) {
      const __m128 rightGain =
          _mm_add_ps(_mm_set1_ps(s.right.start), _mm_mul_ps(at, _mm_set1_ps(s.right.step)));
      _mm_storeu_ps(s.outLeft + i,
                    _mm_add_ps(_mm_loadu_ps(s.outLeft + i), _mm_mul_ps(first, leftGain)));
      _mm_storeu_ps(s.outRight + i,
                    _mm_add_ps(_mm_loadu_ps(s.outRight + i), _mm_mul_ps(second, rightGain)));
    } else {
      // Stereo into a mono output is the mean of both sides, so two equal sides keep their level.
      const __m128 mono =
          kChannels == 2 ? _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(first, second)) : first;
      _mm_storeu_ps(s.outLeft + i,
                    _mm_add_ps(_mm_loadu_ps(s.outLeft + i), _mm_mul_ps(mono, leftGain)));
    }
  }
  // The last one to three frames go singly through add_frame, the same step the portable form
  // uses.
  for (; i < s.count; ++i, pos += s.inc) {
    const __m128i v = sums(pos);
    int left;
    int right;
    if constexpr (kChannels == 1) {
      const __m128i two = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
      left = right = _mm_cvtsi128_si32(_mm_add_epi32(two, _mm_shuffle_epi32(two, 0xB1)));
    } else {
      const __m128i two = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
      left = _mm_cvtsi128_si32(two);
      right = _mm_cvtsi128_si32(_mm_shuffle_epi32(two, 0x55));
    }
    add_frame<kChannels, kOut>(s, i, left, right);
  }
}

// The common filters get loops of a known length.
template <typename Sample, int kChannels, int kOut>
MIX_AVX2 void sinc_avx2_any(const Stretch& s) {
  switch (s.filter->taps) {
    case 16:
      sinc_avx2<Sample, kChannels, kOut, 16>(s);
      break;
    case 24:
      sinc_avx2<Sample, kChannels, kOut, 24>(s);
      break;
    default:
      sinc_avx2<Sample, kChannels, kOut, 0>(s);
      break;
  }
}

#endif

// A class template around the function, so that form_for can be handed it as a template argument;
// a function template cannot be passed that way.
template <typename Sample, int kChannels, int kOut>
struct SincPortable {
  static constexpr MixKernel run = sinc_portable<Sample, kChannels, kOut>;
};
// Off x86-64 this names the portable kernel too, so sinc_kernel needs no condition of its own.
template <typename Sample, int kChannels, int kOut>
struct SincAvx2 {
#if defined(__x86_64__)
  static constexpr MixKernel run = sinc_avx2_any<Sample, kChannels, kOut>;
#else
  static constexpr MixKernel run = sinc_portable<Sample, kChannels, kOut>;
#endif
};

}  // namespace

MixKernel portable_sinc_kernel(WORD bits, WORD channels, WORD outChannels) {
  return form_for<SincPortable>(bits, channels, outChannels);
}

MixKernel sinc_kernel(WORD bits, WORD channels, WORD outChannels) {
  // Asked before an AVX2 kernel is chosen: on a processor without AVX2 its instructions would
  // fault.
  if (!has_avx2()) return portable_sinc_kernel(bits, channels, outChannels);
  return form_for<SincAvx2>(bits, channels, outChannels);
}

}  // namespace platform::mixer
