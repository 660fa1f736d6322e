// Linear interpolation between the two frames round each position, in
// integers like the band-limited resampler: the weights of the two frames are
// the position's fraction in 14 bits and its complement.

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "mixer/kernel_support.hpp"

namespace platform::mixer {
namespace {

constexpr int kOne = 1 << kWeightBits;

inline int fraction_weight(std::uint64_t pos) {
  return static_cast<int>(static_cast<std::uint32_t>(pos) >> (32 - kWeightBits));
}

template <typename Sample, int kChannels, int kOut>
void linear_portable(const Stretch& s) {
  constexpr int kBytes = static_cast<int>(sizeof(Sample));
  constexpr int kFrameBytes = kChannels * kBytes;
  std::uint64_t pos = s.pos;
  for (std::size_t i = 0; i < s.count; ++i, pos += s.inc) {
    const std::uint8_t* at = s.src + static_cast<std::ptrdiff_t>(frame_of(pos)) * kFrameBytes;
    const int next = fraction_weight(pos);
    const int here = kOne - next;
    const int left = here * sample_int<Sample>(at) + next * sample_int<Sample>(at + kFrameBytes);
    int right = left;
    if constexpr (kChannels == 2) {
      right = here * sample_int<Sample>(at + kBytes) +
              next * sample_int<Sample>(at + kFrameBytes + kBytes);
    }
    add_frame<kChannels, kOut>(s, i, left, right);
  }
}

#if defined(__x86_64__)
// Eight frames at a time: the frames' indices and fractions in vectors, the
// fraction's carry moving the index on; each frame and the next read in one
// gather, and weighed in one pairwise multiply-add.
struct Lanes {
  __m256i index;
  __m256i fraction;
  __m256i indexStep;
  __m256i fractionStep;
};

MIX_AVX2 inline Lanes lanes_from(std::uint64_t pos, std::uint64_t inc) {
  alignas(32) std::int32_t index[8];
  alignas(32) std::uint32_t fraction[8];
  for (int k = 0; k < 8; ++k) {
    const std::uint64_t p = pos + static_cast<std::uint64_t>(k) * inc;
    index[k] = frame_of(p);
    fraction[k] = static_cast<std::uint32_t>(p);
  }
  Lanes l;
  l.index = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
  l.fraction = _mm256_load_si256(reinterpret_cast<const __m256i*>(fraction));
  l.indexStep = _mm256_set1_epi32(static_cast<int>((8 * inc) >> 32));
  l.fractionStep = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(8 * inc)));
  return l;
}

MIX_AVX2 inline void advance(Lanes& l) {
  const __m256i sign = _mm256_set1_epi32(static_cast<int>(0x80000000u));
  const __m256i moved = _mm256_add_epi32(l.fraction, l.fractionStep);
  // Unsigned: the fraction wrapped round where it came out smaller.
  const __m256i carry =
      _mm256_cmpgt_epi32(_mm256_xor_si256(l.fraction, sign), _mm256_xor_si256(moved, sign));
  l.index = _mm256_sub_epi32(_mm256_add_epi32(l.index, l.indexStep), carry);
  l.fraction = moved;
}

// (one - f, f) in each 32-bit lane, as the two 16-bit weights of a frame and the next.
MIX_AVX2 inline __m256i weights_of(const Lanes& l) {
  const __m256i next = _mm256_srli_epi32(l.fraction, 32 - kWeightBits);
  const __m256i here = _mm256_sub_epi32(_mm256_set1_epi32(kOne), next);
  return _mm256_or_si256(here, _mm256_slli_epi32(next, 16));
}

MIX_AVX2 inline __m256 gain_line(GainLine g, std::size_t i) {
  const __m256 lane = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
  const __m256 at = _mm256_add_ps(lane, _mm256_set1_ps(static_cast<float>(i)));
  return _mm256_add_ps(_mm256_set1_ps(g.start), _mm256_mul_ps(at, _mm256_set1_ps(g.step)));
}

MIX_AVX2 inline void accumulate(float* out, __m256 value, __m256 gain) {
  _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(value, gain)));
}

// Eight frames from output frame i on, `first` and `second` being their left
// and right (the same for a mono source), into the accumulators with the gain.
template <int kChannels, int kOut>
MIX_AVX2 inline void add_frames(const Stretch& s, std::size_t i, __m256 first, __m256 second) {
  if constexpr (kOut == 2) {
    accumulate(s.outLeft + i, first, gain_line(s.left, i));
    accumulate(s.outRight + i, second, gain_line(s.right, i));
  } else {
    const __m256 mono =
        kChannels == 2 ? _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_add_ps(first, second)) : first;
    accumulate(s.outLeft + i, mono, gain_line(s.left, i));
  }
}

// Lane k: element offset[k] of the sixteen 32-bit elements of low and high
// (permutevar8x32 takes an index's low three bits; above seven, the high half).
MIX_AVX2 inline __m256i pick(__m256i low, __m256i high, __m256i offset) {
  return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, offset),
                            _mm256_permutevar8x32_epi32(high, offset),
                            _mm256_cmpgt_epi32(offset, _mm256_set1_epi32(7)));
}

// Each lane's frame and the next, as sixteen 32-bit elements from the frame
// at `base` on hold them: a stereo frame is one element, a mono sample is
// widened to one. Every index lies within base + 14.
template <int kChannels>
MIX_AVX2 inline void frames_from(const std::uint8_t* src, std::int32_t base, const Lanes& l,
                                 __m256i& here, __m256i& next) {
  const auto* at =
      reinterpret_cast<const __m256i*>(src + static_cast<std::ptrdiff_t>(base) * 2 * kChannels);
  __m256i low;
  __m256i high;
  if constexpr (kChannels == 2) {
    low = _mm256_loadu_si256(at);
    high = _mm256_loadu_si256(at + 1);
  } else {
    const __m256i samples = _mm256_loadu_si256(at);
    low = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(samples));
    high = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(samples, 1));
  }
  const __m256i offset = _mm256_sub_epi32(l.index, _mm256_set1_epi32(base));
  here = pick(low, high, offset);
  next = pick(low, high, _mm256_add_epi32(offset, _mm256_set1_epi32(1)));
}

template <int kChannels, int kOut>
MIX_AVX2 void linear_s16_avx2(const Stretch& s) {
  const __m256 scale = _mm256_set1_ps(kWeightScale);
  Lanes l = lanes_from(s.pos, s.inc);
  std::size_t i = 0;
  // At a step below 13/7 frames, eight frames' neighbours lie within sixteen
  // frames of the first: plain loads and a few permutes read them, where
  // gathers cost several times as much. Only frames that the stretch reads
  // anyway are loaded; the blocks near its end take the gathers.
  if (s.count >= 8 && 7 * s.inc + (std::uint64_t{1} << 32) <= (std::uint64_t{14} << 32)) {
    const std::int32_t lastRead = frame_of(s.pos + (s.count - 1) * s.inc) + 1;
    std::uint64_t pos = s.pos;
    for (; i + 8 <= s.count && frame_of(pos) + 15 <= lastRead; i += 8, pos += 8 * s.inc) {
      __m256i here;
      __m256i next;
      frames_from<kChannels>(s.src, frame_of(pos), l, here, next);
      const __m256i weights = weights_of(l);
      __m256 first;
      __m256 second;
      if constexpr (kChannels == 1) {
        // Each lane: this frame's sample and the next one's, as the gather gives them.
        const __m256i pairs = _mm256_blend_epi16(here, _mm256_slli_epi32(next, 16), 0xAA);
        first = second =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights)), scale);
      } else {
        // Each 32-bit lane: (left, next left), (right, next right) of frames
        // 0 1 | 4 5 in the first, 2 3 | 6 7 in the second.
        const __m256i low = _mm256_unpacklo_epi16(here, next);
        const __m256i high = _mm256_unpackhi_epi16(here, next);
        const __m256i lowWeights =
            _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(0, 0, 1, 1, 4, 4, 5, 5));
        const __m256i highWeights =
            _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(2, 2, 3, 3, 6, 6, 7, 7));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_madd_epi16(low, lowWeights));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_madd_epi16(high, highWeights));
        first = _mm256_mul_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), scale);
        second = _mm256_mul_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), scale);
      }
      add_frames<kChannels, kOut>(s, i, first, second);
      advance(l);
    }
  }
  for (; i + 8 <= s.count; i += 8) {
    const __m256i weights = weights_of(l);
    __m256 first;
    __m256 second;
    if constexpr (kChannels == 1) {
      // Each lane: this frame's sample and the next one's.
      const __m256i pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.src), l.index, 2);
      first = second = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights)), scale);
    } else {
      // Each 64-bit lane: left, right, next left, next right; ordered as
      // (left, next left), (right, next right) for the multiply-add.
      const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,
                                             0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
      const auto* base = reinterpret_cast<const long long*>(s.src);
      const __m256i low = _mm256_shuffle_epi8(
          _mm256_i32gather_epi64(base, _mm256_castsi256_si128(l.index), 4), order);
      const __m256i high = _mm256_shuffle_epi8(
          _mm256_i32gather_epi64(base, _mm256_extracti128_si256(l.index, 1), 4), order);
      const __m256i lowWeights =
          _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
      const __m256i highWeights =
          _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
      // Left and right of frames 0 to 3, then of frames 4 to 7.
      const __m256 a = _mm256_cvtepi32_ps(_mm256_madd_epi16(low, lowWeights));
      const __m256 b = _mm256_cvtepi32_ps(_mm256_madd_epi16(high, highWeights));
      const __m256 lefts = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      const __m256 rights = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      // Lanes hold frames 0 1 4 5 | 2 3 6 7: back into order.
      first = _mm256_mul_ps(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(lefts), 0xD8)),
                            scale);
      second = _mm256_mul_ps(
          _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(rights), 0xD8)), scale);
    }
    add_frames<kChannels, kOut>(s, i, first, second);
    advance(l);
  }
  Stretch rest = s;
  rest.pos = s.pos + i * s.inc;
  rest.count = s.count - i;
  rest.left.start = s.left.start + static_cast<float>(i) * s.left.step;
  rest.right.start = s.right.start + static_cast<float>(i) * s.right.step;
  rest.outLeft = s.outLeft + i;
  rest.outRight = s.outRight != nullptr ? s.outRight + i : nullptr;
  linear_portable<std::int16_t, kChannels, kOut>(rest);
}
#endif

template <typename Sample, int kChannels, int kOut>
struct LinearPortable {
  static constexpr MixKernel run = linear_portable<Sample, kChannels, kOut>;
};
#if defined(__x86_64__)
template <int kChannels, int kOut>
constexpr MixKernel avx2 = linear_s16_avx2<kChannels, kOut>;
#else
template <int kChannels, int kOut>
constexpr MixKernel avx2 = linear_portable<std::int16_t, kChannels, kOut>;
#endif

}  // namespace

MixKernel portable_linear_kernel(WORD bits, WORD channels, WORD outChannels) {
  return form_for<LinearPortable>(bits, channels, outChannels);
}

MixKernel linear_kernel(WORD bits, WORD channels, WORD outChannels) {
  static constexpr MixKernel kAvx2[2][2] = {{avx2<1, 1>, avx2<1, 2>}, {avx2<2, 1>, avx2<2, 2>}};
  // 8-bit samples are rare enough to keep to the portable form.
  if (bits == 16 && has_avx2()) return kAvx2[channels == 2][outChannels == 2];
  return portable_linear_kernel(bits, channels, outChannels);
}

}  // namespace platform::mixer
