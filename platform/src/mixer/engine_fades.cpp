// Gains that glide to a new volume or pan, and the fades of sounds that stop,
// jump or go while they sound.

#include <algorithm>

#include "mixer/engine.hpp"
#include "mixer/gain_law.hpp"

namespace platform::mixer {

namespace {

// A change of volume or pan glides over this long, so that it does not zip.
constexpr std::uint32_t kRampMs = 3;
// A stop, a release, or a jump to another position fades the old sound out over this long.
constexpr std::uint32_t kFadeMs = 5;

std::uint32_t ms_frames(std::uint32_t ms, DWORD rate) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{ms} * rate / 1000));
}

}  // namespace

void Engine::aim(VoiceRender& render, bool glide) const {
  Playhead& head = render.head;
  const StereoGain gains = renderChannels_ == 1 ? StereoGain{attenuation_gain(render.volume),
                                                             attenuation_gain(render.volume)}
                                                : stereo_gain(render.volume, render.pan);
  if (gains.left == head.target[0] && gains.right == head.target[1] && glide) return;
  head.target[0] = gains.left;
  head.target[1] = gains.right;
  if (!glide) {
    head.gain[0] = gains.left;
    head.gain[1] = gains.right;
    head.rampLeft = 0;
    return;
  }
  const std::uint32_t ramp = ms_frames(kRampMs, renderRate_);
  head.step[0] = (gains.left - head.gain[0]) / static_cast<float>(ramp);
  head.step[1] = (gains.right - head.gain[1]) / static_cast<float>(ramp);
  head.rampLeft = ramp;
}

void Engine::start_tail(const VoiceRender& render, std::size_t offset) {
  const Playhead& head = render.head;
  if (tails_.size() >= kMaxTails || head.samples == nullptr ||
      (head.gain[0] == 0.0f && head.gain[1] == 0.0f)) {
    return;
  }
  Tail tail{render.samples, head, offset};
  const std::uint32_t fade = ms_frames(kFadeMs, renderRate_);
  tail.head.target[0] = tail.head.target[1] = 0.0f;
  tail.head.step[0] = -head.gain[0] / static_cast<float>(fade);
  tail.head.step[1] = -head.gain[1] / static_cast<float>(fade);
  tail.head.rampLeft = fade;
  tail.head.fadingOut = true;
  tails_.push_back(std::move(tail));
}

void Engine::mix_tails(std::size_t frames) {
  std::size_t kept = 0;
  for (Tail& tail : tails_) {
    const bool sounding = mix_head(tail.head, tail.from, frames - tail.from);
    tail.from = 0;
    if (sounding) {
      if (&tails_[kept] != &tail) tails_[kept] = std::move(tail);
      ++kept;
    } else {
      // Its samples go back to the host, which frees them if nothing else holds them.
      dead_.push_back(std::move(tail.keep));
    }
  }
  tails_.resize(kept);
}

}  // namespace platform::mixer
