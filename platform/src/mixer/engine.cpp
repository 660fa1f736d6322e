#include "mixer/engine.hpp"

#include <algorithm>

#include "mixer/gain_law.hpp"
#include "platform/sound_rules.hpp"

namespace platform::mixer {
namespace {

// Mixing runs in blocks of this many frames: the size of the accumulators.
constexpr std::size_t kBlockFrames = 1024;
// A change of volume or pan glides over this long, so that it does not zip.
constexpr std::uint32_t kRampMs = 3;
// A stop, a release, or a jump to another position fades the old sound out over this long.
constexpr std::uint32_t kFadeMs = 5;
constexpr std::size_t kMaxTails = 512;

std::uint32_t ms_frames(std::uint32_t ms, DWORD rate) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{ms} * rate / 1000));
}

std::uint64_t frames_of_us(std::uint64_t us, DWORD rate) { return us * rate / 1000000u; }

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

// ---- host side ----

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

// ---- render side ----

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

template <typename Place, typename Deliver>
void Engine::run_pass(std::size_t frames, Place place, Deliver deliver) {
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
