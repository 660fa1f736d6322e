#include "mixer/mix_kernels.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The loops are written for the vectoriser; where the compiler can, it also
// builds an AVX2 clone of each (gathers for the resampler's reads) and picks
// one at load time.
// GCC vectorises loops like these in full only at -O3, whatever the build's level.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define MIX_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define MIX_KERNEL
#endif

namespace platform::mixer {
namespace {

constexpr float kFracScale = 1.0f / 16777216.0f;

// The top 24 bits of the fraction, converted as a signed number (the one
// integer-to-float conversion that every vector unit has).
inline float fraction(std::uint64_t pos) {
  return static_cast<float>(static_cast<std::int32_t>((pos & 0xFFFFFFFFu) >> 8)) * kFracScale;
}

// Frame indices fit in 31 bits: the largest buffer holds 2^28 frames.
inline std::int32_t frame_of(std::uint64_t pos) { return static_cast<std::int32_t>(pos >> 32); }

}  // namespace

namespace {

// One frame at a time: the frames after the last four, and machines without SSE2.
void mix_mono_to_stereo_loop(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                             std::size_t count, GainLine left, GainLine right,
                             float* __restrict outLeft, float* __restrict outRight) {
  const auto n = static_cast<std::int32_t>(count);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint64_t p = pos + static_cast<std::uint64_t>(i) * inc;
    const std::int32_t index = frame_of(p);
    const float a = src[index];
    const float b = src[index + 1];
    const float s = a + (b - a) * fraction(p);
    const float fi = static_cast<float>(i);
    outLeft[i] += s * (left.start + fi * left.step);
    outRight[i] += s * (right.start + fi * right.step);
  }
}

void mix_stereo_to_stereo_loop(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                               std::size_t count, GainLine left, GainLine right,
                               float* __restrict outLeft, float* __restrict outRight) {
  const auto n = static_cast<std::int32_t>(count);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint64_t p = pos + static_cast<std::uint64_t>(i) * inc;
    const std::int32_t index = frame_of(p) * 2;
    const float f = fraction(p);
    const float l = src[index] + (src[index + 2] - src[index]) * f;
    const float r = src[index + 1] + (src[index + 3] - src[index + 1]) * f;
    const float fi = static_cast<float>(i);
    outLeft[i] += l * (left.start + fi * left.step);
    outRight[i] += r * (right.start + fi * right.step);
  }
}

}  // namespace

#if defined(__SSE2__)
// Four frames at a time. The reads cannot be a vector load, since each frame's
// position is its own, but both samples a frame interpolates between are next
// to each other: one 8-byte read for a mono frame, one 16-byte read for a
// stereo frame, then a transpose into vectors of like samples.
namespace {

struct Lanes {
  __m128 fraction;
  __m128i fractionBits;
  __m128i fractionStep;
  __m128 left;
  __m128 leftStep;
  __m128 right;
  __m128 rightStep;
};

inline Lanes lanes(std::uint64_t pos, std::uint64_t inc, GainLine left, GainLine right) {
  // The fractions wrap round in 32 bits exactly as the positions' low words do.
  const auto f0 = static_cast<std::uint32_t>(pos);
  const auto step = static_cast<std::uint32_t>(inc);
  Lanes l{};
  l.fractionBits = _mm_set_epi32(static_cast<int>(f0 + 3 * step), static_cast<int>(f0 + 2 * step),
                                 static_cast<int>(f0 + step), static_cast<int>(f0));
  l.fractionStep = _mm_set1_epi32(static_cast<int>(4 * step));
  const __m128 lane = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
  l.left = _mm_add_ps(_mm_set1_ps(left.start), _mm_mul_ps(lane, _mm_set1_ps(left.step)));
  l.leftStep = _mm_set1_ps(4.0f * left.step);
  l.right = _mm_add_ps(_mm_set1_ps(right.start), _mm_mul_ps(lane, _mm_set1_ps(right.step)));
  l.rightStep = _mm_set1_ps(4.0f * right.step);
  return l;
}

inline __m128 fractions(const Lanes& l) {
  return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(l.fractionBits, 8)), _mm_set1_ps(kFracScale));
}

inline void next(Lanes& l) {
  l.fractionBits = _mm_add_epi32(l.fractionBits, l.fractionStep);
  l.left = _mm_add_ps(l.left, l.leftStep);
  l.right = _mm_add_ps(l.right, l.rightStep);
}

inline __m128 pair_at(const float* src) {
  long long bits;
  std::memcpy(&bits, src, sizeof bits);
  return _mm_castsi128_ps(_mm_cvtsi64_si128(bits));
}

inline void accumulate(float* out, __m128 samples, __m128 gain) {
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(samples, gain)));
}

}  // namespace

void mix_mono_to_stereo(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                        std::size_t count, GainLine left, GainLine right, float* __restrict outLeft,
                        float* __restrict outRight) {
  Lanes l = lanes(pos, inc, left, right);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 v0 = pair_at(src + frame_of(pos));
    const __m128 v1 = pair_at(src + frame_of(pos + inc));
    const __m128 v2 = pair_at(src + frame_of(pos + 2 * inc));
    const __m128 v3 = pair_at(src + frame_of(pos + 3 * inc));
    pos += 4 * inc;
    const __m128 t01 = _mm_unpacklo_ps(v0, v1);  // a0 a1 b0 b1
    const __m128 t23 = _mm_unpacklo_ps(v2, v3);  // a2 a3 b2 b3
    const __m128 a = _mm_movelh_ps(t01, t23);
    const __m128 b = _mm_movehl_ps(t23, t01);
    const __m128 s = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fractions(l)));
    accumulate(outLeft + i, s, l.left);
    accumulate(outRight + i, s, l.right);
    next(l);
  }
  const float done = static_cast<float>(i);
  mix_mono_to_stereo_loop(src, pos, inc, count - i, {left.start + done * left.step, left.step},
                          {right.start + done * right.step, right.step}, outLeft + i, outRight + i);
}

void mix_stereo_to_stereo(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                          std::size_t count, GainLine left, GainLine right,
                          float* __restrict outLeft, float* __restrict outRight) {
  Lanes l = lanes(pos, inc, left, right);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // Each read is one frame and the next: left, right, next left, next right.
    __m128 aLeft = _mm_loadu_ps(src + 2 * frame_of(pos));
    __m128 aRight = _mm_loadu_ps(src + 2 * frame_of(pos + inc));
    __m128 bLeft = _mm_loadu_ps(src + 2 * frame_of(pos + 2 * inc));
    __m128 bRight = _mm_loadu_ps(src + 2 * frame_of(pos + 3 * inc));
    pos += 4 * inc;
    _MM_TRANSPOSE4_PS(aLeft, aRight, bLeft, bRight);
    const __m128 f = fractions(l);
    const __m128 sLeft = _mm_add_ps(aLeft, _mm_mul_ps(_mm_sub_ps(bLeft, aLeft), f));
    const __m128 sRight = _mm_add_ps(aRight, _mm_mul_ps(_mm_sub_ps(bRight, aRight), f));
    accumulate(outLeft + i, sLeft, l.left);
    accumulate(outRight + i, sRight, l.right);
    next(l);
  }
  const float done = static_cast<float>(i);
  mix_stereo_to_stereo_loop(src, pos, inc, count - i, {left.start + done * left.step, left.step},
                            {right.start + done * right.step, right.step}, outLeft + i,
                            outRight + i);
}
#else
void mix_mono_to_stereo(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                        std::size_t count, GainLine left, GainLine right, float* __restrict outLeft,
                        float* __restrict outRight) {
  mix_mono_to_stereo_loop(src, pos, inc, count, left, right, outLeft, outRight);
}

void mix_stereo_to_stereo(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                          std::size_t count, GainLine left, GainLine right,
                          float* __restrict outLeft, float* __restrict outRight) {
  mix_stereo_to_stereo_loop(src, pos, inc, count, left, right, outLeft, outRight);
}
#endif

MIX_KERNEL
void mix_mono_to_mono(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                      std::size_t count, GainLine gain, float* __restrict out) {
  const auto n = static_cast<std::int32_t>(count);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint64_t p = pos + static_cast<std::uint64_t>(i) * inc;
    const std::int32_t index = frame_of(p);
    const float s = src[index] + (src[index + 1] - src[index]) * fraction(p);
    out[i] += s * (gain.start + static_cast<float>(i) * gain.step);
  }
}

MIX_KERNEL
void mix_stereo_to_mono(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                        std::size_t count, GainLine gain, float* __restrict out) {
  const auto n = static_cast<std::int32_t>(count);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint64_t p = pos + static_cast<std::uint64_t>(i) * inc;
    const std::int32_t index = frame_of(p) * 2;
    const float f = fraction(p);
    const float l = src[index] + (src[index + 2] - src[index]) * f;
    const float r = src[index + 1] + (src[index + 3] - src[index + 1]) * f;
    out[i] += 0.5f * (l + r) * (gain.start + static_cast<float>(i) * gain.step);
  }
}

namespace {
inline std::int16_t to_s16(float v) {
  float scaled = v * 32768.0f;
  scaled = scaled < -32768.0f ? -32768.0f : scaled;
  scaled = scaled > 32767.0f ? 32767.0f : scaled;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(__builtin_rintf(scaled)));
}
}  // namespace

MIX_KERNEL
void float_to_s16(const float* __restrict left, const float* __restrict right, std::size_t count,
                  std::int16_t* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = to_s16(left[i]);
    out[2 * i + 1] = to_s16(right[i]);
  }
}

MIX_KERNEL
void float_to_s16_mono(const float* __restrict mono, std::size_t count,
                       std::int16_t* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = to_s16(mono[i]);
}

}  // namespace platform::mixer
