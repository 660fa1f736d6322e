#include "mixer/mix_kernels.hpp"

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

MIX_KERNEL
void mix_mono_to_stereo(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
                        std::size_t count, GainLine left, GainLine right, float* __restrict outLeft,
                        float* __restrict outRight) {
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

MIX_KERNEL
void mix_stereo_to_stereo(const float* __restrict src, std::uint64_t pos, std::uint64_t inc,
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
