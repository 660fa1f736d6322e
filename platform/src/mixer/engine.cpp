// The engine as a whole: what it is made with, and the mix format that
// every voice is rendered to.

#include "mixer/engine.hpp"

#include "platform/sound_rules.hpp"

namespace platform::mixer {

Engine::Engine(const MixerOptions& options) : resampler_(options.resampler), clock_(options.clock) {
  if (resampler_ == Resampler::Sinc) prepare_sinc_filters();
  mixFormat_ = pcm_format(2, 16, 44100);
  left_.resize(kBlockFrames);
  right_.resize(kBlockFrames);
  block_.resize(2 * kBlockFrames);
  tails_.reserve(kMaxTails);
  dead_.reserve(kMaxTails);
  returnedDead_.reserve(kMaxTails);
}

Engine::~Engine() = default;

WAVEFORMATEX Engine::mix_format() const {
  std::lock_guard lock(mutex_);
  return mixFormat_;
}

bool Engine::set_mix_format(const WAVEFORMATEX& format) {
  WAVEFORMATEX changed;
  std::function<void(const WAVEFORMATEX&)> listener;
  {
    // The format never changes in the middle of a render.
    std::lock_guard renderLock(renderMutex_);
    std::lock_guard lock(mutex_);
    const bool same = format.nSamplesPerSec == mixFormat_.nSamplesPerSec &&
                      format.nChannels == mixFormat_.nChannels;
    if (formatHeld_) return same;
    mixFormat_ = format;
    // The mix is always delivered as 16-bit, whatever width the primary asks for.
    mixFormat_.wBitsPerSample = 16;
    mixFormat_.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
    mixFormat_.nAvgBytesPerSec = format.nSamplesPerSec * mixFormat_.nBlockAlign;
    mixFormat_.cbSize = 0;
    if (same) return true;
    changed = mixFormat_;
    listener = formatListener_;
  }
  if (listener) listener(changed);
  return true;
}

void Engine::on_format_change(std::function<void(const WAVEFORMATEX&)> listener) {
  std::lock_guard lock(mutex_);
  formatListener_ = std::move(listener);
}

void Engine::note_play() {
  std::lock_guard lock(mutex_);
  formatHeld_ = true;
}

std::size_t Engine::devices_made() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void Engine::count_device() {
  std::lock_guard lock(mutex_);
  ++devices_;
}

}  // namespace platform::mixer
