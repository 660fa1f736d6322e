// The render side's three ways in: pulled by a device (render), pulled by a
// device that hears the blocks as the time up to now (render_as), and
// following a clock (render_to, the seam a simulated clock advances).

#include <algorithm>

#include "mixer/engine.hpp"

namespace platform::mixer {

namespace {

std::uint64_t frames_of_us(std::uint64_t us, DWORD rate) { return us * rate / 1000000u; }

}  // namespace

void Engine::attach(Mixer::Output* output) {
  std::lock_guard lock(renderMutex_);
  output_ = output;
}

void Engine::start_clock(std::uint64_t originUs) {
  std::lock_guard lock(renderMutex_);
  if (clockStarted_ || originSet_) return;
  originSet_ = true;
  originUs_ = originUs;
  lastRenderUs_ = originUs;
  std::lock_guard hostLock(mutex_);
  lastUs_ = std::max(lastUs_, originUs);
}

void Engine::render(std::int16_t* out, std::size_t frames) {
  std::lock_guard lock(renderMutex_);
  const WORD channels = mix_format().nChannels;
  run_pass(
      frames, [](std::uint64_t, std::uint64_t) { return std::uint64_t{0}; },
      [&](const std::int16_t* block, std::size_t count) {
        out = std::copy_n(block, count * channels, out);
      });
}

bool Engine::render_as(std::int16_t* out, std::size_t frames, WORD channels, DWORD rate) {
  std::lock_guard lock(renderMutex_);
  const WAVEFORMATEX format = mix_format();
  if (format.nChannels != channels || format.nSamplesPerSec != rate) {
    std::fill_n(out, frames * channels, std::int16_t{0});
    return false;
  }
  // A change made `ago` before now goes that long before the block's last frame.
  run_pass(
      frames,
      [&](std::uint64_t timeUs, std::uint64_t nowUs) {
        const std::uint64_t ago = frames_of_us(nowUs - std::min(nowUs, timeUs), rate);
        return ago >= frames ? std::uint64_t{0} : frames - 1 - ago;
      },
      [&](const std::int16_t* block, std::size_t count) {
        out = std::copy_n(block, count * channels, out);
      });
  return true;
}

void Engine::render_to(std::uint64_t nowUs) {
  std::lock_guard lock(renderMutex_);
  WAVEFORMATEX format;
  {
    std::lock_guard hostLock(mutex_);
    format = mixFormat_;
    lastUs_ = std::max(lastUs_, nowUs);
  }
  const DWORD rate = format.nSamplesPerSec;
  if (!clockStarted_) {
    clockStarted_ = true;
    clockRate_ = rate;
  } else if (rate != clockRate_) {
    // The count starts again at the new rate from the last time told; what
    // came before went out at the old rate.
    originUs_ = std::max(originUs_, lastRenderUs_);
    framesSinceOrigin_ = 0;
    clockRate_ = rate;
  }
  lastRenderUs_ = std::max(lastRenderUs_, nowUs);
  if (nowUs <= originUs_) return;
  const std::uint64_t due = frames_of_us(nowUs - originUs_, rate);
  if (due <= framesSinceOrigin_) return;
  const std::uint64_t start = framesSinceOrigin_;
  // A mix that goes nowhere is not made: every cursor moves on as it would,
  // every change lands at its frame, and nothing is read or summed.
  dry_ = output_ == nullptr || output_->full();
  run_pass(
      static_cast<std::size_t>(due - start),
      [&](std::uint64_t timeUs, std::uint64_t) {
        const std::uint64_t frame =
            timeUs <= originUs_ ? 0 : frames_of_us(timeUs - originUs_, rate);
        return frame <= start ? std::uint64_t{0} : frame - start;
      },
      [&](const std::int16_t* block, std::size_t count) {
        if (output_ != nullptr) output_->write(block, count, format);
      });
  dry_ = false;
  framesSinceOrigin_ = due;
}

}  // namespace platform::mixer
