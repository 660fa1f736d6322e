/*
 * Opens the output for a mix and keeps it alive as long as the mixer plays into it. In real time a
 * requested device is tried first; without one, a WAV file is used if a path was given, else the
 * mix goes nowhere. Time then comes from the device's callback, from a pacer thread, or from
 * advance_to on a followed clock. The outcome is gathered into one line, announced as construction
 * ends.
 */
#include "mixer/mixer_sound.hpp"

#include <stdexcept>

#include "audio_out/sdl_output.hpp"
#include "mixer/engine.hpp"
#include "mixer/outputs.hpp"
#include "platform/announce.hpp"
#include "real/real_platform.hpp"

namespace platform::mixer {

namespace {

class OpenedMixer final : public MixerSound {
 public:
  OpenedMixer(const AudioOutput& choice, Pacing pacing, Resampler resampler)
      : pacing_(pacing),
        mixer_(MixerOptions{resampler, pacing == Pacing::RealTime ? &clock_ : nullptr}) {
    // What is said before whatever plays instead of the device.
    std::string fallback;
    std::string nothing = "no output";
    if (choice.device && pacing == Pacing::RealTime) {
      device_ = std::make_unique<AudioDevice>(mixer_, choice.deviceName);
      if (device_->open(mixer_.mix_format())) {
        description_ = "mixer: playing on audio device '" + device_->name() + "' at " +
                       std::to_string(device_->rate()) + " Hz";
        // The host's SetFormat reopens the device in the new format, on its own thread.
        mixer_.engine().on_format_change(
            [device = device_.get()](const WAVEFORMATEX& format) { device->open(format); });
        // No pacer on this path: the device's callback already pulls the mix, and a second source
        // of time would run it too fast.
        announce();
        return;
      }
      fallback = audio_out::no_device(device_->error()) + "; ";
      nothing = audio_out::kIntoNothing;
      // Dropped only now, since the fallback text above is built from its error.
      device_.reset();
      warning_ = true;
    } else if (choice.device) {
      fallback = "an audio device cannot follow the simulated clock; ";
      warning_ = true;
    }
    if (!choice.wavPath.empty()) {
      wav_ = std::make_unique<WavFile>(choice.wavPath);
      if (wav_->open(mixer_.mix_format())) {
        description_ = "mixer: " + fallback + "writing " + choice.wavPath;
        // Attached only once open, so the engine never delivers to a file that could not be made.
        mixer_.attach(wav_.get());
      } else {
        description_ = "mixer: " + fallback + wav_->error() + "; " + nothing;
        wav_.reset();
        warning_ = true;
      }
    } else {
      description_ = "mixer: " + fallback + nothing;
    }
    // Started after the file is attached, so the first frames rendered already reach it.
    if (pacing == Pacing::RealTime) pacer_ = std::make_unique<RealTimePacer>(mixer_);
    announce();
  }

  ~OpenedMixer() override {
    // Time stops before the output goes: the last frames reach the file whole.
    pacer_.reset();
    device_.reset();
    // The mixer does not own the file, so it has to let go of the pointer before the file is
    // destroyed.
    mixer_.attach(nullptr);
    wav_.reset();
  }

  HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) override {
    return mixer_.DirectSoundCreate(deviceGuid, device, outer);
  }

  void advance_to(std::uint64_t nowMs) override {
    // In real time the call does nothing, because the device or the pacer moves the mix.
    if (pacing_ == Pacing::Followed) mixer_.advance_to(nowMs);
  }

  Mixer& mixer() override { return mixer_; }
  const std::string& output_description() const override { return description_; }

 private:
  // Where the sound goes is news only when it is not where it was asked to go.
  void announce() const { platform::announce(description_, warning_); }

  Pacing pacing_;
  // Declared before the mixer, which is given its address in real time, so that it is destroyed
  // after it.
  real::MonotonicClock clock_;
  Mixer mixer_;
  std::unique_ptr<WavFile> wav_;
  std::unique_ptr<AudioDevice> device_;
  std::unique_ptr<RealTimePacer> pacer_;
  std::string description_;
  bool warning_ = false;
};

}  // namespace

std::unique_ptr<MixerSound> make_mixer_sound(const AudioOutput& choice, Pacing pacing,
                                             Resampler resampler) {
  return std::make_unique<OpenedMixer>(choice, pacing, resampler);
}

std::unique_ptr<MixerSound> make_mixer_sound(std::string_view output, Pacing pacing,
                                             Resampler resampler) {
  AudioOutput choice;
  std::string error;
  // A bad choice throws here, before any output has been opened.
  if (!parse_audio_output(output, choice, error)) throw std::invalid_argument("mixer: " + error);
  return make_mixer_sound(choice, pacing, resampler);
}

}  // namespace platform::mixer
