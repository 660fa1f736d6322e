#pragma once
// The filters of the band-limited resampler: Kaiser-windowed sincs whose cutoff
// is the lower of the two Nyquist frequencies. A voice that reads more than one
// source frame per output frame (pitched up, or mixed below its own rate) gets
// a filter stretched by that ratio, so that what lies above the mix's Nyquist
// is removed before it can fold back down. The ratios come in steps of an
// eighth of an octave, each rounded up: the cutoff is at most 9 % below the
// mix's Nyquist, never above it. Beyond a ratio of 8 the filter stays as it is.

#include <cstdint>

namespace platform::mixer {

// Positions between two frames at which the weights are kept; between two of
// them the weights are interpolated.
inline constexpr std::uint32_t kPhaseBits = 7;
inline constexpr std::uint32_t kPhases = 1u << kPhaseBits;
// Weights are integers of 14 fractional bits; each phase's sum to 1 exactly.

struct SincFilter {
  std::uint32_t taps = 0;  // a multiple of 8
  // A position between frames i and i + 1 reads frames i - half + 1 to i + half.
  std::uint32_t half = 0;
  // For each phase: the taps' weights, then their steps to the next phase.
  const std::int16_t* table = nullptr;
};

// The filter for a voice that moves `increment` source frames (32.32 fixed
// point) per output frame. Filters are made once per process, on the first call
// to prepare_sinc_filters, which every mixer with this resampler makes on the
// host's side before anything renders.
const SincFilter& sinc_filter_for(std::uint64_t increment);
void prepare_sinc_filters();

}  // namespace platform::mixer
