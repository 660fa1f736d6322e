// The playhead loop: one head's frames mixed into the accumulators, through
// the kernel for its format and resampler.

#include <algorithm>

#include "mixer/engine.hpp"

namespace platform::mixer {

namespace {

// Hundreds of voices are more streams than the hardware prefetcher follows; the
// stretch a voice is about to read is asked for up front, so that its misses
// overlap instead of coming one after another.
void prefetch_source(const std::uint8_t* src, std::uint64_t pos, std::uint64_t span,
                     std::size_t frameBytes) {
  const std::size_t first = static_cast<std::size_t>(pos >> 32) * frameBytes;
  const std::size_t last = static_cast<std::size_t>((pos + span) >> 32) * frameBytes + frameBytes;
  for (std::size_t i = first; i < last; i += 64) __builtin_prefetch(src + i);
}

}  // namespace

// Mixes `count` frames of the head from `offset` into the accumulators, in
// stretches over which its window reads one piece of memory (the start's edge,
// the memory itself, the end's edge) and its gain moves along one straight
// line. False once the sound has ended or faded out.
bool Engine::mix_head(Playhead& head, std::size_t offset, std::size_t count) {
  const Samples* samples = dry_ ? nullptr : head.samples;
  const std::uint64_t length = std::uint64_t{head.frames} << 32;
  if (samples == nullptr && head.looping && head.rampLeft == 0 && length != 0 &&
      head.increment != 0) {
    // Nothing is read, and the gain stays: a looping cursor only goes round,
    // in as few steps as its arithmetic allows.
    const std::uint64_t most = (UINT64_MAX - length) / head.increment;
    for (std::uint64_t left = count; left > 0;) {
      const std::uint64_t step = std::min(left, most);
      head.position = (head.position % length + step * head.increment) % length;
      left -= step;
    }
    return true;
  }
  const std::int64_t half = head.filter != nullptr ? head.filter->half : 1;
  const auto frames = static_cast<std::int64_t>(head.frames);
  constexpr auto kEdge = static_cast<std::int64_t>(kEdgeFrames);
  MixKernel kernel = nullptr;
  float scale = 0.0f;
  if (samples != nullptr) {
    const WORD bits = samples->bitsPerSample;
    kernel = head.filter != nullptr ? sinc_kernel(bits, samples->channels, renderChannels_)
                                    : linear_kernel(bits, samples->channels, renderChannels_);
    scale = full_scale_gain(bits);
  }
  std::size_t done = 0;
  while (done < count) {
    if (head.looping) {
      if (head.position >= length) head.position %= length;
    } else if (head.position >= length) {
      return false;
    }
    const auto frame = static_cast<std::int64_t>(head.position >> 32);
    std::int64_t limit;
    std::int64_t base;  // the frame at the start of the memory read
    const std::vector<std::uint8_t>* edge = nullptr;
    if (frame + 1 < half) {
      limit = std::min(half - 1, frames);
      base = -kEdge;
      if (samples != nullptr) edge = head.looping ? &samples->loopStart : &samples->onceStart;
    } else if (frame + half < frames) {
      limit = frames - half;
      base = 0;
    } else {
      limit = frames;
      base = frames - kEdge;
      if (samples != nullptr) edge = head.looping ? &samples->loopEnd : &samples->onceEnd;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(limit) << 32;
    std::uint64_t n = (end - head.position + head.increment - 1) / head.increment;
    n = std::min<std::uint64_t>(n, count - done);
    if (head.rampLeft > 0) n = std::min<std::uint64_t>(n, head.rampLeft);
    if (samples != nullptr) {
      Stretch stretch;
      stretch.src = edge != nullptr ? edge->data() : samples->pcm.get();
      stretch.pos = head.position - (static_cast<std::uint64_t>(base) << 32);
      stretch.inc = head.increment;
      stretch.count = static_cast<std::size_t>(n);
      const float stepLeft = head.rampLeft > 0 ? head.step[0] : 0.0f;
      const float stepRight = head.rampLeft > 0 ? head.step[1] : 0.0f;
      stretch.left = GainLine{head.gain[0] * scale, stepLeft * scale};
      stretch.right = GainLine{head.gain[1] * scale, stepRight * scale};
      stretch.outLeft = left_.data() + offset + done;
      stretch.outRight = renderChannels_ == 2 ? right_.data() + offset + done : nullptr;
      stretch.filter = head.filter;
      if (edge == nullptr) {
        const std::uint64_t reach = static_cast<std::uint64_t>(half - 1) << 32;
        prefetch_source(stretch.src, stretch.pos - reach, n * head.increment + 2 * reach,
                        samples->blockAlign);
      }
      kernel(stretch);
    }
    head.position += n * head.increment;
    done += static_cast<std::size_t>(n);
    if (head.rampLeft > 0) {
      head.rampLeft -= static_cast<std::uint32_t>(n);
      if (head.rampLeft == 0) {
        head.gain[0] = head.target[0];
        head.gain[1] = head.target[1];
        if (head.fadingOut) return false;
      } else {
        head.gain[0] += head.step[0] * static_cast<float>(n);
        head.gain[1] += head.step[1] * static_cast<float>(n);
      }
    }
  }
  if (head.position < length) return true;
  if (!head.looping) return false;
  // A block that ends on the wrap leaves the cursor at the start, never at the size.
  head.position %= length;
  return true;
}

}  // namespace platform::mixer
