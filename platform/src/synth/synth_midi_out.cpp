/*
 * Finds a sound font and builds the synth engine on it, keeping either a ready engine or the
 * reason there is none. open_device later turns that outcome into a result code.
 */
#include "synth/synth_midi_out.hpp"

#include <utility>

#include "synth/synth_engine.hpp"

namespace platform::synth {

SynthMidiOut::SynthMidiOut(const SynthSettings& settings) : sampleRateHz_(settings.sampleRateHz) {
  std::string why;
  soundFont_ = find_sound_font(settings.soundFont, &why);
  if (soundFont_.empty()) {
    error_ = std::move(why);
    return;
  }
  engine_ = SynthEngine::create(soundFont_, sampleRateHz_, &why);
  if (engine_ == nullptr) {
    error_ = std::move(why);
    return;
  }
  engine_->set_gain(settings.gain);
}

SynthMidiOut::~SynthMidiOut() = default;

// Drops the engine as well, so a later open_device answers MMSYSERR_NODRIVER.
void SynthMidiOut::fail(std::string error) {
  error_ = std::move(error);
  engine_.reset();
}

MMRESULT SynthMidiOut::open_device() {
  return engine_ != nullptr ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

}  // namespace platform::synth
