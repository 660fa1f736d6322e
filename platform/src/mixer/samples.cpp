/*
 * Makes, copies and frees sample memory, and builds the edge blocks that mix_head reads where the
 * resampler's window crosses an end. The edges are copies of the samples, so build_edges has to
 * run again after the memory is written. New memory gets its edges at once, and a copy takes those
 * of its source.
 */
#include "mixer/samples.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform::mixer {
namespace {

// Relaxed order is enough for a plain count that guards no other memory.
std::atomic<std::size_t> alive{0};
thread_local std::size_t freedHere = 0;

std::uint8_t silence_byte(const Samples& samples) {
  return samples.bitsPerSample == 8 ? 0x80 : 0x00;
}

// Frames `first` to `first + count` of the sound as heard: the memory, and
// outside it silence, or the memory again when looping.
std::vector<std::uint8_t> edge(const Samples& samples, std::int64_t first, bool looping) {
  const std::size_t frameBytes = samples.blockAlign;
  const auto frames = static_cast<std::int64_t>(samples.frames);
  // Starts as silence, so frames outside a sound played once can simply be skipped below.
  std::vector<std::uint8_t> out(2 * kEdgeFrames * frameBytes, silence_byte(samples));
  for (std::size_t i = 0; i < 2 * kEdgeFrames; ++i) {
    std::int64_t frame = first + static_cast<std::int64_t>(i);
    if (looping) {
      // The remainder goes round as often as needed when the sound is shorter than the edge, and
      // may be negative: with 100 frames, -128 gives -28, then 72.
      frame %= frames;
      if (frame < 0) frame += frames;
    } else if (frame < 0 || frame >= frames) {
      continue;
    }
    std::memcpy(out.data() + i * frameBytes,
                samples.pcm.get() + static_cast<std::size_t>(frame) * frameBytes, frameBytes);
  }
  return out;
}

}  // namespace

Samples::Samples() { alive.fetch_add(1, std::memory_order_relaxed); }
Samples::~Samples() {
  alive.fetch_sub(1, std::memory_order_relaxed);
  // Counts for the thread that drops the last reference, whichever thread made the samples.
  ++freedHere;
}

std::size_t samples_alive() { return alive.load(std::memory_order_relaxed); }
std::size_t samples_freed_here() { return freedHere; }

// The memory comes from calloc or malloc, so it must go back through free, not delete[].
void Samples::Free::operator()(std::uint8_t* memory) const { std::free(memory); }

std::shared_ptr<Samples> make_silent_samples(const WAVEFORMATEX& format, DWORD bytes) {
  auto samples = std::make_shared<Samples>();
  samples->channels = format.nChannels;
  samples->bitsPerSample = format.wBitsPerSample;
  samples->blockAlign = format.nBlockAlign;
  samples->bytes = bytes;
  // Whole frames only: 10 bytes in blocks of 4 make 2 frames.
  samples->frames = bytes / format.nBlockAlign;
  auto* memory = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
  if (memory == nullptr) throw std::bad_alloc();
  // Owned from here on, so it is freed if building the edges throws.
  samples->pcm.reset(memory);
  if (samples->bitsPerSample == 8) std::memset(memory, 0x80, bytes);
  build_edges(*samples);
  return samples;
}

// The read pass and the writing flag are not copied: the new memory starts as one that no pass has
// read and nobody is writing.
std::shared_ptr<Samples> copy_samples(const Samples& from) {
  auto samples = std::make_shared<Samples>();
  samples->channels = from.channels;
  samples->bitsPerSample = from.bitsPerSample;
  samples->blockAlign = from.blockAlign;
  samples->bytes = from.bytes;
  samples->frames = from.frames;
  auto* memory = static_cast<std::uint8_t*>(std::malloc(from.bytes));
  if (memory == nullptr) throw std::bad_alloc();
  samples->pcm.reset(memory);
  std::memcpy(memory, from.pcm.get(), from.bytes);
  samples->loopStart = from.loopStart;
  samples->loopEnd = from.loopEnd;
  samples->onceStart = from.onceStart;
  samples->onceEnd = from.onceEnd;
  return samples;
}

// Each block holds 256 frames, and its first frame must match the base mix_head subtracts: for
// 1000 frames the end blocks run from 872 to 1127.
void build_edges(Samples& samples) {
  const auto frames = static_cast<std::int64_t>(samples.frames);
  constexpr auto kEdge = static_cast<std::int64_t>(kEdgeFrames);
  samples.loopStart = edge(samples, -kEdge, true);
  samples.loopEnd = edge(samples, frames - kEdge, true);
  samples.onceStart = edge(samples, -kEdge, false);
  samples.onceEnd = edge(samples, frames - kEdge, false);
}

}  // namespace platform::mixer
