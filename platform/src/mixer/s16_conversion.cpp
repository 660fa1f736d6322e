// The mix's conversion to 16-bit output.

#include "mixer/kernel_support.hpp"
#include "mixer/mix_kernels.hpp"

namespace platform::mixer {

namespace {
inline std::int16_t to_s16(float v) {
  float scaled = v * 32768.0f;
  // Clipping comes before the integer cast, which is undefined for floats out of range. 1.0 scales
  // to 32768, one more than 16 bits hold, and becomes 32767; -1.0 fits exactly as -32768.
  scaled = scaled < -32768.0f ? -32768.0f : scaled;
  scaled = scaled > 32767.0f ? 32767.0f : scaled;
  // Rounds to nearest instead of truncating toward zero: 2.7 gives 3.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(__builtin_rintf(scaled)));
}
}  // namespace

// The output needs room for 2 * count samples and must not overlap the inputs.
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
