#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_out/sdl_output.hpp"
#include "audio_out/wav_writer.hpp"
#include "synth/synth_engine.hpp"
#include "synth/synth_midi_out.hpp"

namespace platform::synth {
namespace {

// Messages are placed by their send times, so the device's buffer adds a
// fixed latency but no jitter; a small one keeps that latency near 6 ms.
constexpr std::uint16_t kDeviceBufferFrames = 256;
// A WAV file is topped up about every 64 frames at 44.1 kHz.
constexpr auto kWavPollInterval = std::chrono::microseconds(1450);

class OwnMonotonicClock final : public Clock {
 public:
  std::uint64_t now_us() const override {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(since).count());
  }
};

struct Event {
  enum class Kind : std::uint8_t { Short, Long, Reset };
  Kind kind;
  std::uint32_t message;
  std::uint32_t offset;  // Long: where its bytes start in the byte store
  std::uint32_t length;
  std::uint64_t timeUs;
};

// Messages wait here with their send time until the audio thread takes them.
// The lock is held only to append or to swap the stores, never while
// rendering, so a sender never waits for the synth.
class EventQueue {
 public:
  void push(Event event, const std::uint8_t* bytes = nullptr) {
    std::lock_guard lock(mutex_);
    event.timeUs = clock_->now_us();
    if (bytes != nullptr) {
      event.offset = static_cast<std::uint32_t>(bytes_.size());
      bytes_.insert(bytes_.end(), bytes, bytes + event.length);
    }
    events_.push_back(event);
  }
  // Everything sent up to now; gives now, read under the same lock so that no
  // message sent before it is missing.
  std::uint64_t take(std::vector<Event>& events, std::vector<std::uint8_t>& bytes) {
    events.clear();
    bytes.clear();
    std::lock_guard lock(mutex_);
    std::uint64_t now = clock_->now_us();
    events.swap(events_);
    bytes.swap(bytes_);
    return now;
  }
  void set_clock(const Clock* clock) { clock_ = clock; }

 private:
  std::mutex mutex_;
  const Clock* clock_ = nullptr;
  std::vector<Event> events_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

struct RealtimeSynth::Output {
  Output(SynthEngine& engine, const Clock* givenClock)
      : synth(engine), clock(givenClock != nullptr ? givenClock : &ownClock) {
    queue.set_clock(clock);
    startUs = clock->now_us();
    taken.reserve(1024);
    takenBytes.reserve(65536);
  }
  ~Output() { stop(); }

  // Renders `frames` frames, applying each taken message not yet applied at
  // the frame offset_of gives for it; messages whose frame lies beyond this
  // block wait for the next one.
  template <class OffsetOf>
  void render_block(std::int16_t* out, std::size_t frames, OffsetOf offset_of) {
    std::size_t done = 0;
    for (; nextEvent < taken.size(); ++nextEvent) {
      std::uint64_t at = offset_of(taken[nextEvent]);
      if (at >= frames) break;
      auto frame = std::max(static_cast<std::size_t>(at), done);
      synth.render(out + done * kOutputChannels, frame - done);
      done = frame;
      apply(taken[nextEvent]);
    }
    synth.render(out + done * kOutputChannels, frames - done);
  }

  std::uint64_t take_events() {
    nextEvent = 0;
    return queue.take(taken, takenBytes);
  }

  void apply(const Event& event) {
    switch (event.kind) {
      case Event::Kind::Short:
        synth.apply_short(event.message);
        break;
      case Event::Kind::Long:
        synth.apply_long(takenBytes.data() + event.offset, event.length);
        break;
      case Event::Kind::Reset:
        synth.apply_reset();
        break;
    }
  }

  // ---- audio device ----
  static void device_callback(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<Output*>(user);
    std::size_t frames = static_cast<std::size_t>(bytes) / (kOutputChannels * sizeof(std::int16_t));
    // The block is heard as the time up to now: a message goes at the frame
    // of its send time within it, one sent before it at its first frame.
    std::uint64_t now = self->take_events();
    const std::uint64_t rateHz = self->synth.sample_rate_hz();
    self->render_block(reinterpret_cast<std::int16_t*>(stream), frames, [&](const Event& event) {
      std::uint64_t agoFrames = (now - std::min(now, event.timeUs)) * rateHz / 1000000;
      return agoFrames >= frames ? 0 : frames - 1 - agoFrames;
    });
  }

  bool open_device(const std::string& wanted, unsigned sampleRateHz, std::string* name,
                   std::string* why) {
    if (!audio_out::start_audio(why)) return false;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(sampleRateHz);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(kOutputChannels);
    want.samples = kDeviceBufferFrames;
    want.callback = &Output::device_callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device = audio_out::open_output(wanted, want, &have, name, why);
    if (device == 0) {
      audio_out::stop_audio();
      return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
  }

  // ---- WAV file, rendered by our own thread against the clock ----
  bool open_wav(const std::string& path, unsigned sampleRateHz, std::string* why) {
    wav = std::make_unique<audio_out::WavWriter>(path, kOutputChannels, sampleRateHz, "synth: ");
    if (!wav->ok()) {
      *why = wav->error();
      wav.reset();
      return false;
    }
    block.resize(static_cast<std::size_t>(sampleRateHz) * kOutputChannels / 10);
    writer = std::thread([this] { wav_loop(); });
    return true;
  }

  void wav_loop() {
    std::unique_lock lock(stopMutex);
    while (true) {
      bool last = stopWanted;
      lock.unlock();
      top_up_wav();
      if (last) return;
      lock.lock();
      stopCondition.wait_for(lock, kWavPollInterval, [this] { return stopWanted; });
    }
  }

  // Every frame up to now, each message at the frame of its send time since
  // the start, however far behind the thread has fallen.
  void top_up_wav() {
    std::uint64_t now = take_events();
    const std::uint64_t rateHz = synth.sample_rate_hz();
    const auto frame_of = [&](std::uint64_t us) {
      return (us - std::min(us, startUs)) * rateHz / 1000000;
    };
    const std::uint64_t target = frame_of(now);
    const std::size_t blockFrames = block.size() / kOutputChannels;
    while (framesWritten < target) {
      auto frames =
          static_cast<std::size_t>(std::min<std::uint64_t>(target - framesWritten, blockFrames));
      render_block(block.data(), frames, [&](const Event& event) {
        std::uint64_t frame = frame_of(event.timeUs);
        return frame > framesWritten ? frame - framesWritten : 0;
      });
      wav->write(block.data(), frames);
      framesWritten += frames;
    }
    // Sent at now itself: they start the next frame.
    for (; nextEvent < taken.size(); ++nextEvent) apply(taken[nextEvent]);
  }

  void stop() {
    if (device != 0) {
      SDL_CloseAudioDevice(device);
      device = 0;
      audio_out::stop_audio();
    }
    if (writer.joinable()) {
      {
        std::lock_guard lock(stopMutex);
        stopWanted = true;
      }
      stopCondition.notify_one();
      writer.join();
    }
    if (wav != nullptr) wav->close();
  }

  SynthEngine& synth;
  OwnMonotonicClock ownClock;
  const Clock* clock;
  EventQueue queue;
  std::uint64_t startUs = 0;
  std::vector<Event> taken;
  std::vector<std::uint8_t> takenBytes;
  std::size_t nextEvent = 0;  // the first taken message not yet applied

  SDL_AudioDeviceID device = 0;

  std::unique_ptr<audio_out::WavWriter> wav;
  std::vector<std::int16_t> block;
  std::uint64_t framesWritten = 0;
  std::thread writer;
  std::mutex stopMutex;
  std::condition_variable stopCondition;
  bool stopWanted = false;
};

void set_output(RealtimeSettings& settings, const AudioOutput& output) {
  settings.deviceName = output.deviceName;
  settings.wavPath = output.wavPath;
  if (!output.device) {
    settings.target = AudioTarget::WavFile;
  } else {
    settings.target = output.wavPath.empty() ? AudioTarget::Device : AudioTarget::DeviceElseWavFile;
  }
}

RealtimeSynth::RealtimeSynth(const RealtimeSettings& settings) : SynthMidiOut(settings.synth) {
  if (engine() == nullptr) {
    description_ = error();
    return;
  }
  output_ = std::make_unique<Output>(*engine(), settings.clock);
  std::string prefix = "synth: sound font " + sound_font() + ", ";
  if (settings.target != AudioTarget::WavFile) {
    std::string name;
    std::string why;
    if (output_->open_device(settings.deviceName, sample_rate_hz(), &name, &why)) {
      description_ = prefix + "playing on audio device " + name;
      warns_ = false;
      return;
    }
    prefix += audio_out::no_device(why) + "; ";
    if (settings.target == AudioTarget::Device) {
      // Nothing takes the messages, so none are kept.
      output_.reset();
      description_ = prefix + audio_out::kIntoNothing;
      return;
    }
  }
  std::string why;
  if (!output_->open_wav(settings.wavPath, sample_rate_hz(), &why)) {
    output_.reset();
    fail(why);
    description_ = error();
    return;
  }
  description_ = prefix + "writing " + settings.wavPath;
  // The file stands in for a device that did not open, unless it was all
  // that was asked for.
  warns_ = settings.target != AudioTarget::WavFile;
}

RealtimeSynth::~RealtimeSynth() = default;

bool RealtimeSynth::on_audio_device() const { return output_ != nullptr && output_->device != 0; }

void RealtimeSynth::deliver_short(DWORD message) {
  if (output_ == nullptr) return;
  output_->queue.push({Event::Kind::Short, message, 0, 0, 0});
}

void RealtimeSynth::deliver_long(const std::uint8_t* bytes, std::size_t length) {
  if (length == 0 || output_ == nullptr) return;
  output_->queue.push({Event::Kind::Long, 0, 0, static_cast<std::uint32_t>(length), 0}, bytes);
}

void RealtimeSynth::deliver_reset() {
  if (output_ != nullptr) output_->queue.push({Event::Kind::Reset, 0, 0, 0, 0});
}

}  // namespace platform::synth
