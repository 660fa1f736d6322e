#pragma once
// The inner loops of the mix: one voice's samples, resampled by linear
// interpolation from a 32.32 fixed-point position, weighted by a gain that
// moves in a straight line, and added into planar float accumulators. Each
// loop runs over contiguous arrays without a branch, so that it vectorises.

#include <cstddef>
#include <cstdint>

namespace platform::mixer {

// A gain that starts at `start` and moves by `step` each frame.
struct GainLine {
  float start = 0.0f;
  float step = 0.0f;
};

// Reads src frames at pos, pos + inc, ...; src must hold the frame after the
// last position read. Adds `count` frames into the accumulators.
void mix_mono_to_stereo(const float* src, std::uint64_t pos, std::uint64_t inc, std::size_t count,
                        GainLine left, GainLine right, float* outLeft, float* outRight);
void mix_stereo_to_stereo(const float* src, std::uint64_t pos, std::uint64_t inc, std::size_t count,
                          GainLine left, GainLine right, float* outLeft, float* outRight);
void mix_mono_to_mono(const float* src, std::uint64_t pos, std::uint64_t inc, std::size_t count,
                      GainLine gain, float* out);
void mix_stereo_to_mono(const float* src, std::uint64_t pos, std::uint64_t inc, std::size_t count,
                        GainLine gain, float* out);

// Planar float to interleaved 16-bit with clipping.
void float_to_s16(const float* left, const float* right, std::size_t count, std::int16_t* out);
void float_to_s16_mono(const float* mono, std::size_t count, std::int16_t* out);

}  // namespace platform::mixer
