#pragma once
// One FluidSynth instance with a General MIDI sound font, fed the bytes a MIDI
// device would take and rendered to 16-bit stereo by our own conversion, so
// that the same messages at the same samples always give the same audio. Not
// thread-safe: one thread at a time applies messages and renders.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::synth {

class SynthEngine {
 public:
  // Null with *error set when the synth or the sound font cannot be loaded.
  static std::unique_ptr<SynthEngine> create(const std::string& soundFontPath,
                                             unsigned sampleRateHz, std::string* error);
  ~SynthEngine();
  SynthEngine(const SynthEngine&) = delete;
  SynthEngine& operator=(const SynthEngine&) = delete;

  // A packed short message: status | data1 << 8 | data2 << 16.
  void apply_short(std::uint32_t message);
  // Raw bytes as a device reads them from a long-message buffer: every
  // F0 ... F7 message in them is played; bytes outside such a frame are dropped.
  void apply_long(const std::uint8_t* bytes, std::size_t length);
  // What a driver does on a reset: every sounding note off and sustain off on
  // every channel.
  void apply_reset();

  // Scales everything rendered from now on; 1 leaves the synth's own level.
  void set_gain(float gain) { gain_ = gain; }

  // Interleaved stereo frames.
  void render(std::int16_t* interleaved, std::size_t frames);
  // The same frames before their conversion to 16 bits, full scale at 1.0.
  void render_float(float* interleaved, std::size_t frames);

  unsigned sample_rate_hz() const { return sampleRateHz_; }

 private:
  struct Fluid;
  SynthEngine(std::unique_ptr<Fluid> fluid, unsigned sampleRateHz);

  std::unique_ptr<Fluid> fluid_;
  unsigned sampleRateHz_;
  float gain_ = 1.0f;
  std::uint8_t runningStatus_ = 0;
};

}  // namespace platform::synth
