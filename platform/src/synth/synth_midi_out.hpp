#pragma once
// MIDI output into an embedded software synthesizer (FluidSynth) with a General
// MIDI sound font from the system's packages. It takes what a MIDI device takes:
// short messages, system-exclusive messages through prepared headers, and
// resets. Two ways to run it: in real time, heard on the audio device or
// written to a WAV file as the messages come; or offline, following the
// simulated clock, so a whole song renders as fast as the machine can go.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi_device/device_midi_out.hpp"
#include "platform/audio_output.hpp"
#include "platform/services.hpp"

namespace platform::audio_out {
class WavWriter;
}  // namespace platform::audio_out

namespace platform::synth {

class SynthEngine;

inline constexpr unsigned kDefaultSampleRateHz = 44100;
inline constexpr unsigned kOutputChannels = 2;

struct SynthSettings {
  // Empty: the first of sound_font_search_paths() that exists.
  std::string soundFont;
  unsigned sampleRateHz = kDefaultSampleRateHz;
  // Every sample is multiplied by it before it leaves the synth; what then
  // lies beyond full scale is clipped on the way to 16 bits.
  float gain = 1.0f;
};

// Where Debian's packages install General MIDI sound fonts, in the order tried.
const std::vector<std::string>& sound_font_search_paths();

// The sound font to load, resolved through links; empty with *error naming
// every place tried (or the wanted file) when there is none.
std::string find_sound_font(const std::string& wanted, std::string* error);

// The device side shared by both ways of running: the device rules, with the
// synth behind them. A sink whose synth could not start fails midiOutOpen with
// MMSYSERR_NODRIVER, and error() tells why.
class SynthMidiOut : public midi_device::DeviceMidiOut {
 public:
  ~SynthMidiOut() override;

  // Empty while the synth is ready.
  const std::string& error() const { return error_; }
  // The sound font in use, empty when none was found.
  const std::string& sound_font() const { return soundFont_; }
  unsigned sample_rate_hz() const { return sampleRateHz_; }

 protected:
  explicit SynthMidiOut(const SynthSettings& settings);

  // Null when the synth could not start.
  SynthEngine* engine() { return engine_.get(); }
  void fail(std::string error);

  MMRESULT open_device() override;

 private:
  std::unique_ptr<SynthEngine> engine_;
  std::string error_;
  std::string soundFont_;
  unsigned sampleRateHz_;
};

// Where real-time audio goes.
enum class AudioTarget {
  Device,             // the audio device; nothing, as time passes, if there is none
  DeviceElseWavFile,  // the audio device if there is one, else the WAV file
  WavFile,            // the WAV file only
};

struct RealtimeSettings {
  SynthSettings synth;
  AudioTarget target = AudioTarget::Device;
  // The output device by its name; empty: the default one.
  std::string deviceName;
  std::string wavPath;
  // Null: a monotonic clock of the sink's own. Messages are placed in the
  // audio at the times this clock gives when they are sent.
  const Clock* clock = nullptr;
};

// The target, device name and file that an audio output choice other than
// `null` gives.
void set_output(RealtimeSettings& settings, const AudioOutput& output);

// The synth heard while it plays. Messages are queued with their send time and
// the audio is rendered in small blocks by the audio thread, each message at
// its own sample, so no send waits for rendering.
class RealtimeSynth final : public SynthMidiOut {
 public:
  explicit RealtimeSynth(const RealtimeSettings& settings);
  ~RealtimeSynth() override;

  // One line for the user: which sound font, and where the audio goes
  // ("synth: sound font F, playing on audio device D" / "..., writing P",
  // with why the device was not used before it when it was asked for); or
  // the error when the synth could not start.
  const std::string& description() const { return description_; }
  // True when the description tells of something that went wrong: the synth
  // did not start, or the audio device asked for did not open.
  bool warns() const { return warns_; }
  bool on_audio_device() const;

 protected:
  void deliver_short(DWORD message) override;
  void deliver_long(const std::uint8_t* bytes, std::size_t length) override;
  void deliver_reset() override;

 private:
  struct Output;
  std::unique_ptr<Output> output_;
  std::string description_;
  bool warns_ = true;
};

// The synth following the simulated clock: advance_to renders exactly the
// samples of the time that passed since the origin (frames = (ms - origin) x
// rate / 1000, counted from the origin, so nothing drifts), and each message
// is applied at the sample of the time it was sent.
class OfflineSynth final : public SynthMidiOut, public TimeFollower {
 public:
  struct Options {
    SynthSettings synth;
    std::string wavPath;         // empty: no file
    bool keepSamples = false;    // keep the rendering in memory for samples()
    std::uint64_t originMs = 0;  // the virtual time of the first frame
    // When set, every rendered block goes here instead, as interleaved floats
    // (full scale 1.0) before any conversion to 16 bits: for a writer of the
    // caller's own.
    std::function<void(const float* interleaved, std::size_t frames)> onFrames;
  };
  explicit OfflineSynth(const Options& options);
  ~OfflineSynth() override;

  void advance_to(std::uint64_t nowMs) override;
  // Moves the first frame to another virtual time; only before anything has
  // been rendered (a renderer that starts at a later call than it was made).
  void set_origin(std::uint64_t originMs);

  std::uint64_t frames_rendered() const { return framesRendered_; }
  // Interleaved stereo, when kept.
  const std::vector<std::int16_t>& samples() const { return samples_; }
  // Closes the WAV file; false with *error when writing it failed.
  bool finish(std::string* error);

 protected:
  void deliver_short(DWORD message) override;
  void deliver_long(const std::uint8_t* bytes, std::size_t length) override;
  void deliver_reset() override;

 private:
  std::unique_ptr<audio_out::WavWriter> wav_;
  std::vector<std::int16_t> samples_;
  std::vector<std::int16_t> block_;
  std::vector<float> floatBlock_;
  std::function<void(const float*, std::size_t)> onFrames_;
  bool keepSamples_;
  std::uint64_t originMs_;
  std::uint64_t framesRendered_ = 0;
};

}  // namespace platform::synth
