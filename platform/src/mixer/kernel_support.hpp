#pragma once
// What the resamplers' loops share: reading a sample of either width, the
// fixed-point position, and the target clones that let one build run the AVX2
// form of each loop where the machine has it.

#include <cstdint>
#include <cstring>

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

// A sample as a float of its own full scale: 16-bit signed, 8-bit unsigned
// about 128.
template <typename Sample>
inline float sample_value(const std::uint8_t* at) {
  if constexpr (sizeof(Sample) == 1) {
    return static_cast<float>(*at) - 128.0f;
  } else {
    std::int16_t value;
    std::memcpy(&value, at, sizeof value);
    return static_cast<float>(value);
  }
}

// Frame indices fit in 31 bits: the largest buffer holds 2^28 frames.
inline std::int32_t frame_of(std::uint64_t pos) { return static_cast<std::int32_t>(pos >> 32); }

// The top 24 bits of the fraction, converted as a signed number (the one
// integer-to-float conversion that every vector unit has).
inline float fraction_of(std::uint64_t pos) {
  return static_cast<float>(static_cast<std::int32_t>((pos & 0xFFFFFFFFu) >> 8)) *
         (1.0f / 16777216.0f);
}

}  // namespace platform::mixer
