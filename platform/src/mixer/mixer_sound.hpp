#pragma once
// The sound device served by a software mixer of our own. Secondary buffers
// keep the samples in their own PCM format, and the mix reads them there;
// every playing buffer is resampled from its frequency to the mix rate (the
// primary buffer's format), shaped by the device's volume and pan laws in
// hundredths of a decibel, and summed in floating point. `render` pulls mixed
// 16-bit frames and needs no device at all; an output (an audio device, a WAV
// file, or nothing) only calls it. Every change a buffer call makes takes
// effect at the frame of the time of the call, as the mixer's clock tells it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio_output.hpp"
#include "platform/resampler.hpp"
#include "platform/services.hpp"

namespace platform::mixer {

class Engine;

struct MixerOptions {
  Resampler resampler = Resampler::Sinc;
  // The time of each buffer call. Null: the time advance_to was last told, so
  // on a clock that the mixer follows a call lands at the first frame after it.
  const Clock* clock = nullptr;
};

// The mixer itself: the DirectSound entry point whose devices all feed one mix.
// Host threads call the sound-device methods; one other thread may call render
// (or advance_to) at the same time.
class Mixer : public DirectSound, public TimeFollower {
 public:
  explicit Mixer(const MixerOptions& options = {});
  ~Mixer() override;
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) override;

  // Mixes `frames` frames of the current mix format into `out`, interleaved
  // 16-bit, and lets that much time pass for every playing buffer. Changes
  // made since the last render take effect at its first frame.
  void render(std::int16_t* out, std::size_t frames);
  // The primary buffer's format: 44100 Hz, stereo, 16-bit until SetFormat.
  WAVEFORMATEX mix_format() const;

  // On a simulated clock: renders exactly the samples of the virtual time that
  // has passed since time 0 (cumulative, so nothing drifts) into the output,
  // if one was attached, else into nothing, each change at the frame of its
  // time. After a change of mix rate the count goes on at the new rate from
  // the time of the call before.
  void advance_to(std::uint64_t nowMs) override;

  class Output;
  // Where advance_to delivers; the output is not owned and must outlive its use.
  void attach(Output* output);

  Engine& engine() { return *engine_; }

 private:
  std::unique_ptr<Engine> engine_;
};

// Something that takes rendered frames: a WAV file, or nothing.
class Mixer::Output {
 public:
  virtual ~Output() = default;
  virtual void write(const std::int16_t* frames, std::size_t count, const WAVEFORMATEX& format) = 0;
};

// How time passes for the mix: in real time (an audio device's callback, or a
// thread of ours for a file or nothing), or on a clock that calls advance_to.
enum class Pacing { RealTime, Followed };

// The mixer with its output opened: the sound backend the platform offers.
// Says on stderr, in one line, where the sound goes: as a warning when that is
// not where it was asked to go, else as information a quiet host silences
// (platform/announce.hpp).
class MixerSound : public DirectSound, public TimeFollower {
 public:
  virtual Mixer& mixer() = 0;
  // The line that was printed, without its newline.
  virtual const std::string& output_description() const = 0;
};

// In real time, buffer calls are stamped with the monotonic clock.
std::unique_ptr<MixerSound> make_mixer_sound(const AudioOutput& choice, Pacing pacing,
                                             Resampler resampler = Resampler::Sinc);
// The same from its text form; throws std::invalid_argument on a choice it does not know.
std::unique_ptr<MixerSound> make_mixer_sound(std::string_view output, Pacing pacing,
                                             Resampler resampler = Resampler::Sinc);

}  // namespace platform::mixer
