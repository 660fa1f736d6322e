// The host side: each buffer call changes what the host sees of its voice at
// once, and posts the change, stamped with its time, for the render side.

#include <algorithm>

#include "mixer/engine.hpp"

namespace platform::mixer {

// Holds the engine's mutex for one host call. What the render side handed back
// since the last call is taken on the way in and freed on the way out, after
// the mutex is let go.
class Engine::HostLock {
 public:
  explicit HostLock(Engine& engine) : engine_(engine), lock_(engine.mutex_) {
    if (!engine_.returned_) return;
    events_.swap(engine_.returnedEvents_);
    dead_.swap(engine_.returnedDead_);
    engine_.returned_ = false;
    // The render side's next list of finished fades: room made here, not there.
    engine_.returnedDead_.reserve(kMaxTails + engine_.pending_.size());
  }
  ~HostLock() {
    lock_.unlock();
    // events_ and dead_ go here, on the host's thread.
  }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  Engine& engine_;
  std::unique_lock<std::mutex> lock_;
  std::vector<Event> events_;
  std::vector<std::shared_ptr<const Samples>> dead_;
};

std::uint64_t Engine::stamp_locked() const {
  return clock_ != nullptr ? clock_->now_us() : lastUs_;
}

void Engine::post(Voice* voice, Event event) {
  event.voice = voice;
  event.jumps = voice->control.jumps;
  event.timeUs = stamp_locked();
  pending_.push_back(std::move(event));
  // Every change can start one fade, and each fade's samples are handed back
  // when it ends: room for all of them, made here rather than on the render side.
  if (returnedDead_.capacity() < kMaxTails + pending_.size()) {
    returnedDead_.reserve(2 * (kMaxTails + pending_.size()));
  }
}

Voice* Engine::add_voice(std::shared_ptr<SampleData> data, const VoiceControl& settings) {
  auto voice = std::make_unique<Voice>();
  voice->data = std::move(data);
  Voice* made = voice.get();
  HostLock lock(*this);
  made->control.frequency = settings.frequency;
  made->control.volume = settings.volume;
  made->control.pan = settings.pan;
  Event event;
  event.kind = Event::Kind::Add;
  event.value = settings.frequency;
  event.volume = settings.volume;
  event.pan = settings.pan;
  event.samples = made->data->current;
  voices_.push_back(std::move(voice));
  post(made, std::move(event));
  return made;
}

void Engine::release_voice(Voice* voice) {
  HostLock lock(*this);
  const auto found =
      std::find_if(voices_.begin(), voices_.end(),
                   [voice](const std::unique_ptr<Voice>& v) { return v.get() == voice; });
  if (found == voices_.end()) return;
  Event event;
  event.kind = Event::Kind::Release;
  event.owned = std::move(*found);
  voices_.erase(found);
  post(voice, std::move(event));
}

// Changes what the host sees of the voice, and posts the change.
template <typename Change>
void Engine::change(Voice* voice, Event::Kind kind, Change apply) {
  HostLock lock(*this);
  Event event;
  event.kind = kind;
  apply(voice->control, event);
  post(voice, std::move(event));
}

void Engine::play(Voice* voice, bool looping) {
  change(voice, Event::Kind::Play, [&](VoiceControl& control, Event& event) {
    if (!control.playing) ++control.jumps;
    control.playing = true;
    control.looping = looping;
    event.looping = looping;
  });
}

void Engine::stop(Voice* voice) {
  change(voice, Event::Kind::Stop, [](VoiceControl& control, Event&) {
    if (control.playing) ++control.jumps;
    control.playing = false;
  });
}

void Engine::set_position(Voice* voice, std::uint64_t position) {
  change(voice, Event::Kind::Position, [&](VoiceControl& control, Event& event) {
    control.position = event.value = position;
    ++control.jumps;
  });
}

void Engine::set_frequency(Voice* voice, DWORD frequency) {
  change(voice, Event::Kind::Frequency, [&](VoiceControl& control, Event& event) {
    control.frequency = frequency;
    event.value = frequency;
  });
}

void Engine::set_volume(Voice* voice, LONG volume) {
  change(voice, Event::Kind::Volume,
         [&](VoiceControl& control, Event& event) { control.volume = event.volume = volume; });
}

void Engine::set_pan(Voice* voice, LONG pan) {
  change(voice, Event::Kind::Pan,
         [&](VoiceControl& control, Event& event) { control.pan = event.pan = pan; });
}

VoiceControl Engine::control(const Voice* voice) {
  HostLock lock(*this);
  return voice->control;
}

std::uint8_t* Engine::begin_write(SampleData& data) {
  {
    HostLock lock(*this);
    Samples& current = *data.current;
    // Nothing read it in the pass under way, and nothing plays it: the render
    // side hears it as silence while it is written, rather than half-written.
    const bool played = std::any_of(voices_.begin(), voices_.end(), [&](const auto& v) {
      return v->data.get() == &data && v->control.playing;
    });
    if (current.readPass != pass_ && !played) {
      current.writing = true;
      data.written = data.current;
      return current.pcm.get();
    }
  }
  // The current memory stays as it is for whatever still reads it.
  data.written = copy_samples(*data.current);
  return data.written->pcm.get();
}

void Engine::end_write(SampleData& data) {
  std::shared_ptr<Samples> written = std::move(data.written);
  build_edges(*written);
  HostLock lock(*this);
  written->writing = false;
  if (written == data.current) return;
  data.current = written;
  for (const std::unique_ptr<Voice>& voice : voices_) {
    if (voice->data.get() != &data) continue;
    Event event;
    event.kind = Event::Kind::Samples;
    event.samples = written;
    post(voice.get(), std::move(event));
  }
}

}  // namespace platform::mixer
