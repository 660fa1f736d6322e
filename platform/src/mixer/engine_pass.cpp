// One pass of the render side: the changes taken over from the host in one
// hand-over, each voice mixed with its changes at their frames, and the
// positions written back.

#include <algorithm>

#include "mixer/engine.hpp"

namespace platform::mixer {

// Under the mutex: the changes posted since the last pass, unless the host
// has not yet taken back what the last one handed back (then it has posted
// nothing, since every host call takes that first).
std::size_t Engine::take_locked() {
  ++pass_;
  if (returned_) return 0;
  returnedEvents_.swap(taken_);
  taken_.swap(pending_);
  returnedDead_.swap(dead_);
  returned_ = true;
  return taken_.size();
}

// Under the mutex: every memory this pass may read is marked, so that the host
// does not start writing into it until the pass is over; a voice whose memory
// is being written is silent for the pass.
void Engine::mark_reads_locked(std::size_t count) {
  const auto mark = [this](const Samples* samples) {
    if (samples != nullptr) samples->readPass = pass_;
  };
  for (Voice* voice = first_; voice != nullptr; voice = voice->next) {
    VoiceRender& render = voice->render;
    if (!render.samples) continue;  // added in this pass: its event has the samples
    render.silent = render.samples->writing;
    render.head.samples = render.silent ? nullptr : render.samples.get();
    if (render.playing) mark(render.samples.get());
  }
  for (std::size_t i = 0; i < count; ++i) {
    Event& event = taken_[i];
    if (event.samples) {
      mark(event.samples.get());
      event.silent = event.samples->writing;
    }
    if (event.kind == Event::Kind::Play && event.voice->render.samples) {
      mark(event.voice->render.samples.get());
    }
  }
  for (const Tail& tail : tails_) mark(tail.keep.get());
}

void Engine::write_back_locked() {
  for (Voice* voice = first_; voice != nullptr; voice = voice->next) {
    VoiceControl& control = voice->control;
    VoiceRender& render = voice->render;
    const bool ended = render.ended;
    render.ended = false;
    if (control.jumps != render.jumps) continue;
    control.position = render.head.position;
    if (ended) control.playing = false;
  }
}

void Engine::link(Voice* voice) {
  voice->previous = nullptr;
  voice->next = first_;
  if (first_ != nullptr) first_->previous = voice;
  first_ = voice;
}

void Engine::unlink(Voice* voice) {
  if (voice->previous != nullptr) voice->previous->next = voice->next;
  if (voice->next != nullptr) voice->next->previous = voice->previous;
  if (first_ == voice) first_ = voice->next;
  voice->previous = voice->next = nullptr;
}

void Engine::run_pass(std::size_t frames,
                      FunctionRef<std::uint64_t(std::uint64_t, std::uint64_t)> place,
                      FunctionRef<void(const std::int16_t*, std::size_t)> deliver) {
  std::uint64_t nowUs;
  DWORD rate;
  WORD channels;
  {
    std::lock_guard lock(mutex_);
    nowUs = stamp_locked();
    takenCount_ = take_locked();
    rate = mixFormat_.nSamplesPerSec;
    channels = mixFormat_.nChannels;
    // New voices join the list at once: they are silent until they play.
    for (std::size_t i = 0; i < takenCount_; ++i) {
      if (taken_[i].kind == Event::Kind::Add) link(taken_[i].voice);
    }
    mark_reads_locked(takenCount_);
  }
  if (rate != renderRate_ || channels != renderChannels_) {
    renderRate_ = rate;
    renderChannels_ = channels;
    for (Voice* voice = first_; voice != nullptr; voice = voice->next) {
      tune(voice->render);
      aim(voice->render, false);
    }
  }
  // Each voice's changes in a chain of their own, in the order they came.
  for (Voice* voice = first_; voice != nullptr; voice = voice->next) {
    voice->firstEvent = voice->lastEvent = -1;
  }
  for (std::size_t i = 0; i < takenCount_; ++i) {
    Event& event = taken_[i];
    event.frame = std::min<std::uint64_t>(place(event.timeUs, nowUs), frames);
    event.nextForVoice = -1;
    Voice& voice = *event.voice;
    const auto index = static_cast<std::int32_t>(i);
    if (voice.lastEvent < 0) {
      voice.firstEvent = index;
    } else {
      taken_[static_cast<std::size_t>(voice.lastEvent)].nextForVoice = index;
    }
    voice.lastEvent = index;
  }
  // A dry pass is one block however long: it fills no buffer.
  const std::size_t blockFrames = dry_ ? std::max<std::size_t>(frames, 1) : kBlockFrames;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(frames - done, blockFrames);
    if (!dry_) {
      std::fill_n(left_.begin(), n, 0.0f);
      std::fill_n(right_.begin(), n, 0.0f);
    }
    for (Voice* voice = first_; voice != nullptr;) {
      Voice* next = voice->next;
      run_voice(*voice, done, done + n);
      voice = next;
    }
    mix_tails(n);
    if (!dry_) {
      if (channels == 2) {
        float_to_s16(left_.data(), right_.data(), n, block_.data());
      } else {
        float_to_s16_mono(left_.data(), n, block_.data());
      }
      deliver(block_.data(), n);
    }
    done += n;
  }
  for (Voice* voice = first_; voice != nullptr;) {
    Voice* next = voice->next;
    finish_voice(*voice);
    voice = next;
  }
  std::lock_guard lock(mutex_);
  write_back_locked();
}

// Mixes the voice over [blockStart, blockEnd) of the pass, applying each of its
// changes at its frame.
void Engine::run_voice(Voice& voice, std::size_t blockStart, std::size_t blockEnd) {
  std::size_t at = blockStart;
  while (voice.firstEvent >= 0) {
    Event& event = taken_[static_cast<std::size_t>(voice.firstEvent)];
    if (event.frame >= blockEnd) break;
    voice.firstEvent = event.nextForVoice;
    const auto frame = static_cast<std::size_t>(event.frame);
    if (frame > at) {
      mix_span(voice, at - blockStart, frame - at);
      at = frame;
    }
    const bool released = event.kind == Event::Kind::Release;
    apply(voice, event, at - blockStart);
    if (released) return;
  }
  if (at < blockEnd) mix_span(voice, at - blockStart, blockEnd - at);
}

// Changes at the very end of the pass: they start the next one.
void Engine::finish_voice(Voice& voice) {
  while (voice.firstEvent >= 0) {
    Event& event = taken_[static_cast<std::size_t>(voice.firstEvent)];
    voice.firstEvent = event.nextForVoice;
    const bool released = event.kind == Event::Kind::Release;
    apply(voice, event, 0);
    if (released) return;
  }
}

void Engine::mix_span(Voice& voice, std::size_t offset, std::size_t count) {
  VoiceRender& render = voice.render;
  if (!render.playing) return;
  if (mix_head(render.head, offset, count)) return;
  // A sound played once stops at its end and its cursor goes back to the start.
  render.playing = false;
  render.ended = true;
  render.head.position = 0;
}

void Engine::apply(Voice& voice, Event& event, std::size_t offset) {
  VoiceRender& render = voice.render;
  Playhead& head = render.head;
  switch (event.kind) {
    case Event::Kind::Add:
      render.samples = std::move(event.samples);
      render.silent = event.silent;
      render.nativeRate = voice.data->format.nSamplesPerSec;
      render.frequency = static_cast<DWORD>(event.value);
      render.volume = event.volume;
      render.pan = event.pan;
      head.samples = render.silent ? nullptr : render.samples.get();
      head.frames = render.samples->frames;
      tune(render);
      aim(render, false);
      break;
    case Event::Kind::Release:
      if (render.playing) start_tail(render, offset);
      unlink(&voice);
      break;
    case Event::Kind::Play:
      if (!render.playing) {
        render.playing = true;
        head.gain[0] = head.target[0];
        head.gain[1] = head.target[1];
        head.rampLeft = 0;
      }
      head.looping = event.looping;
      break;
    case Event::Kind::Stop:
      if (render.playing) start_tail(render, offset);
      render.playing = false;
      break;
    case Event::Kind::Position:
      if (render.playing) start_tail(render, offset);
      head.position = event.value;
      head.gain[0] = head.target[0];
      head.gain[1] = head.target[1];
      head.rampLeft = 0;
      break;
    case Event::Kind::Frequency:
      render.frequency = static_cast<DWORD>(event.value);
      tune(render);
      break;
    case Event::Kind::Volume:
      render.volume = event.volume;
      aim(render, render.playing);
      break;
    case Event::Kind::Pan:
      render.pan = event.pan;
      aim(render, render.playing);
      break;
    case Event::Kind::Samples:
      // What the voice played before goes back to the host with the event.
      render.samples.swap(event.samples);
      render.silent = event.silent;
      head.samples = render.silent ? nullptr : render.samples.get();
      break;
  }
  render.jumps = event.jumps;
}

void Engine::tune(VoiceRender& render) const {
  if (renderRate_ == 0) return;
  const DWORD frequency = render.frequency != 0 ? render.frequency : render.nativeRate;
  render.head.increment = (std::uint64_t{frequency} << 32) / renderRate_;
  render.head.filter =
      resampler_ == Resampler::Sinc ? &sinc_filter_for(render.head.increment) : nullptr;
}

}  // namespace platform::mixer
