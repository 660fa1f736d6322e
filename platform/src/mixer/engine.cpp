#include "mixer/engine.hpp"

#include <algorithm>
#include <cstring>

#include "mixer/gain_law.hpp"

namespace platform::mixer {
namespace {

// Mixing runs in blocks of this many frames: the longest time between two
// hand-overs, and so the granularity of the play cursor.
constexpr std::size_t kBlockFrames = 1024;
// A change of volume or pan glides over this long, so that it does not zip.
constexpr std::uint32_t kRampMs = 3;
// A stop, or a jump to another position, fades the old sound out over this long.
constexpr std::uint32_t kFadeMs = 5;
constexpr std::size_t kMaxTails = 512;

std::uint32_t ms_frames(std::uint32_t ms, DWORD rate) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{ms} * rate / 1000));
}

std::uint64_t increment_for(DWORD frequency, DWORD mixRate) {
  return (std::uint64_t{frequency} << 32) / mixRate;
}

// Hundreds of voices are more streams than the hardware prefetcher follows; the
// stretch a voice is about to read is asked for up front, so that its misses
// overlap instead of coming one after another.
void prefetch_source(const float* src, std::uint64_t pos, std::uint64_t span,
                     std::size_t channels) {
  constexpr std::size_t kLine = 64 / sizeof(float);
  const std::size_t first = static_cast<std::size_t>(pos >> 32) * channels;
  const std::size_t last = static_cast<std::size_t>((pos + span) >> 32) * channels + 2 * channels;
  for (std::size_t i = first; i < last; i += kLine) __builtin_prefetch(src + i);
}

}  // namespace

Engine::Engine() {
  mixFormat_.wFormatTag = WAVE_FORMAT_PCM;
  mixFormat_.nChannels = 2;
  mixFormat_.nSamplesPerSec = 44100;
  mixFormat_.wBitsPerSample = 16;
  mixFormat_.nBlockAlign = 4;
  mixFormat_.nAvgBytesPerSec = 44100 * 4;
  mixFormat_.cbSize = 0;
  left_.resize(kBlockFrames);
  right_.resize(kBlockFrames);
  tails_.reserve(kMaxTails);
}

void Engine::add_voice(std::shared_ptr<Voice> voice) {
  std::lock_guard lock(mutex_);
  voices_.push_back(std::move(voice));
}

void Engine::remove_voice(const Voice* voice) {
  std::lock_guard lock(mutex_);
  std::erase_if(voices_, [voice](const std::shared_ptr<Voice>& v) { return v.get() == voice; });
}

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
    if (formatHeld_) {
      return format.nSamplesPerSec == mixFormat_.nSamplesPerSec &&
             format.nChannels == mixFormat_.nChannels;
    }
    const bool same = format.nSamplesPerSec == mixFormat_.nSamplesPerSec &&
                      format.nChannels == mixFormat_.nChannels;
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

void Engine::attach(Mixer::Output* output) {
  std::lock_guard lock(renderMutex_);
  output_ = output;
}

void Engine::render(std::int16_t* out, std::size_t frames) {
  std::lock_guard lock(renderMutex_);
  render_block(out, frames);
}

bool Engine::render_as(std::int16_t* out, std::size_t frames, WORD channels, DWORD rate) {
  std::lock_guard lock(renderMutex_);
  const WAVEFORMATEX format = mix_format();
  if (format.nChannels != channels || format.nSamplesPerSec != rate) {
    std::fill_n(out, frames * channels, std::int16_t{0});
    return false;
  }
  render_block(out, frames);
  return true;
}

void Engine::advance_to(std::uint64_t nowMs) {
  std::lock_guard lock(renderMutex_);
  const WAVEFORMATEX format = mix_format();
  const DWORD rate = format.nSamplesPerSec;
  if (!clockStarted_) {
    clockStarted_ = true;
    clockRate_ = rate;
  } else if (rate != clockRate_) {
    // The count starts again at the new rate from the last time told; what
    // came before went out at the old rate.
    clockOriginMs_ = lastMs_;
    framesSinceOrigin_ = 0;
    clockRate_ = rate;
  }
  lastMs_ = std::max(lastMs_, nowMs);
  if (nowMs <= clockOriginMs_) return;
  const std::uint64_t due = (nowMs - clockOriginMs_) * rate / 1000;
  while (framesSinceOrigin_ < due) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(due - framesSinceOrigin_, 4096));
    followBuffer_.resize(chunk * format.nChannels);
    render_block(followBuffer_.data(), chunk);
    if (output_ != nullptr) output_->write(followBuffer_.data(), chunk, format);
    framesSinceOrigin_ += chunk;
  }
}

void Engine::render_block(std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min(frames, kBlockFrames);
    DWORD rate;
    std::size_t channels;
    {
      std::lock_guard lock(mutex_);
      rate = mixFormat_.nSamplesPerSec;
      channels = mixFormat_.nChannels;
      take_voices(rate);
    }
    std::fill_n(left_.begin(), n, 0.0f);
    std::fill_n(right_.begin(), n, 0.0f);
    for (const std::shared_ptr<Voice>& voice : work_) mix_voice(voice->render, n, channels);
    for (Tail& tail : tails_) mix_voice(tail.voice, n, channels);
    std::erase_if(tails_, [](const Tail& tail) { return !tail.voice.audible; });
    {
      std::lock_guard lock(mutex_);
      give_back_voices();
    }
    if (channels == 2) {
      float_to_s16(left_.data(), right_.data(), n, out);
    } else {
      float_to_s16_mono(left_.data(), n, out);
    }
    out += n * channels;
    frames -= n;
  }
}

// Under the mutex: takes each buffer that sounds, with what the host set.
void Engine::take_voices(DWORD mixRate) {
  work_.clear();
  const bool mono = mixFormat_.nChannels == 1;
  for (const std::shared_ptr<Voice>& voice : voices_) {
    const VoiceControl& control = voice->control;
    VoiceRender& render = voice->render;
    if (render.audible && control.jumps != render.jumps) {
      start_tail(render, mixRate);
      render.audible = false;
    }
    if (!control.playing) continue;
    const StereoGain gains =
        mono ? StereoGain{attenuation_gain(control.volume), attenuation_gain(control.volume)}
             : stereo_gain(control.volume, control.pan);
    const DWORD frequency =
        control.frequency != 0 ? control.frequency : voice->data->format.nSamplesPerSec;
    if (!render.audible) {
      render.audible = true;
      render.ended = false;
      render.jumps = control.jumps;
      render.position = control.position;
      render.gain[0] = render.target[0] = gains.left;
      render.gain[1] = render.target[1] = gains.right;
      render.rampLeft = 0;
    } else if (gains.left != render.target[0] || gains.right != render.target[1]) {
      const std::uint32_t ramp = ms_frames(kRampMs, mixRate);
      render.target[0] = gains.left;
      render.target[1] = gains.right;
      render.step[0] = (gains.left - render.gain[0]) / static_cast<float>(ramp);
      render.step[1] = (gains.right - render.gain[1]) / static_cast<float>(ramp);
      render.rampLeft = ramp;
    }
    render.looping = control.looping;
    render.increment = increment_for(frequency, mixRate);
    render.floats = voice->data->floats;
    work_.push_back(voice);
  }
}

// Under the mutex: tells the host how far each buffer has played, unless the
// host has moved it in the meantime.
void Engine::give_back_voices() {
  for (const std::shared_ptr<Voice>& voice : work_) {
    VoiceControl& control = voice->control;
    VoiceRender& render = voice->render;
    if (control.jumps != render.jumps) continue;
    if (render.ended) {
      // A sound played once stops at its end and its cursor goes back to the start.
      control.playing = false;
      control.position = 0;
      ++control.jumps;
      render.jumps = control.jumps;
      render.audible = false;
    } else {
      control.position = render.position;
    }
  }
  work_.clear();
}

void Engine::start_tail(const VoiceRender& voice, DWORD mixRate) {
  if (tails_.size() >= kMaxTails || (voice.gain[0] == 0.0f && voice.gain[1] == 0.0f)) return;
  Tail tail{voice};
  const std::uint32_t fade = ms_frames(kFadeMs, mixRate);
  tail.voice.target[0] = tail.voice.target[1] = 0.0f;
  tail.voice.step[0] = -voice.gain[0] / static_cast<float>(fade);
  tail.voice.step[1] = -voice.gain[1] / static_cast<float>(fade);
  tail.voice.rampLeft = fade;
  tail.voice.fadingOut = true;
  tails_.push_back(std::move(tail));
}

// Mixes one voice for `frames` frames, in stretches over which the source can
// be read without a bound check and the gain moves along one straight line.
void Engine::mix_voice(VoiceRender& voice, std::size_t frames, std::size_t channels) {
  const FloatFrames& floats = *voice.floats;
  const std::uint64_t length = std::uint64_t{floats.frames} << 32;
  const std::uint64_t lastFrame = std::uint64_t{floats.frames - 1} << 32;
  std::size_t done = 0;
  while (done < frames) {
    std::uint64_t limit;
    const float* src;
    std::uint64_t base;
    if (voice.looping) {
      if (voice.position >= length) voice.position %= length;
      limit = length;
      src = floats.looped.data();
      base = 0;
    } else if (voice.position >= length) {
      voice.ended = true;
      voice.audible = false;
      return;
    } else if (voice.position < lastFrame) {
      limit = lastFrame;
      src = floats.looped.data();
      base = 0;
    } else {
      limit = length;
      src = floats.endOnce.data();
      base = lastFrame;
    }
    std::uint64_t count = (limit - voice.position + voice.increment - 1) / voice.increment;
    count = std::min<std::uint64_t>(count, frames - done);
    if (voice.rampLeft > 0) count = std::min<std::uint64_t>(count, voice.rampLeft);
    const auto n = static_cast<std::size_t>(count);
    const GainLine left{voice.gain[0], voice.rampLeft > 0 ? voice.step[0] : 0.0f};
    const GainLine right{voice.gain[1], voice.rampLeft > 0 ? voice.step[1] : 0.0f};
    const std::uint64_t pos = voice.position - base;
    prefetch_source(src, pos, count * voice.increment, floats.channels);
    if (channels == 2) {
      if (floats.channels == 1) {
        mix_mono_to_stereo(src, pos, voice.increment, n, left, right, left_.data() + done,
                           right_.data() + done);
      } else {
        mix_stereo_to_stereo(src, pos, voice.increment, n, left, right, left_.data() + done,
                             right_.data() + done);
      }
    } else if (floats.channels == 1) {
      mix_mono_to_mono(src, pos, voice.increment, n, left, left_.data() + done);
    } else {
      mix_stereo_to_mono(src, pos, voice.increment, n, left, left_.data() + done);
    }
    voice.position += count * voice.increment;
    done += n;
    if (voice.rampLeft > 0) {
      voice.rampLeft -= static_cast<std::uint32_t>(count);
      if (voice.rampLeft == 0) {
        voice.gain[0] = voice.target[0];
        voice.gain[1] = voice.target[1];
        if (voice.fadingOut) {
          voice.audible = false;
          return;
        }
      } else {
        voice.gain[0] += voice.step[0] * static_cast<float>(count);
        voice.gain[1] += voice.step[1] * static_cast<float>(count);
      }
    }
  }
  if (voice.position < length) return;
  if (voice.looping) {
    // A block that ends on the wrap leaves the cursor at the start, never at the size.
    voice.position %= length;
  } else {
    voice.ended = true;
    voice.audible = false;
  }
}

}  // namespace platform::mixer
