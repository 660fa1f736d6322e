#pragma once
// A buffer's sample memory, in the buffer's own PCM format: the mixer reads it
// as it is, with no converted copy. Beside it, a few frames round each end, so
// that the resampler's window can reach past the first and the last frame: a
// loop goes on round its wrap, and a sound played once has silence on both sides.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win_types.hpp"

namespace platform::mixer {

// How far the resampler's window may reach to either side of a position, in frames.
inline constexpr std::uint32_t kEdgeFrames = 128;

struct Samples {
  struct Free {
    void operator()(std::uint8_t* bytes) const;
  };
  Samples();
  ~Samples();
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;

  WORD channels = 1;
  WORD bitsPerSample = 16;
  WORD blockAlign = 2;
  DWORD bytes = 0;
  std::uint32_t frames = 0;
  std::unique_ptr<std::uint8_t[], Free> pcm;
  // Frames -kEdgeFrames to kEdgeFrames round the start, and as many round the
  // end (frames - kEdgeFrames to frames + kEdgeFrames), as the sound is heard
  // looping and played once.
  std::vector<std::uint8_t> loopStart;
  std::vector<std::uint8_t> loopEnd;
  std::vector<std::uint8_t> onceStart;
  std::vector<std::uint8_t> onceEnd;

  // Under the engine's mutex: the last render pass that may have read the
  // memory, and whether the host is writing into it (the render side then
  // hears silence instead).
  mutable std::uint64_t readPass = 0;
  mutable bool writing = false;
};

// How many sample memories are alive in the process, and how many the calling
// thread has freed: for the tests of when and where they are freed.
std::size_t samples_alive();
std::size_t samples_freed_here();

// Silence in the format; 16-bit silence is zero pages that cost nothing until written.
std::shared_ptr<Samples> make_silent_samples(const WAVEFORMATEX& format, DWORD bytes);
// The same samples in memory of their own, edges included.
std::shared_ptr<Samples> copy_samples(const Samples& from);
// Makes the edges again from the memory, after it has been written.
void build_edges(Samples& samples);

}  // namespace platform::mixer
