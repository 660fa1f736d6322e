/*
 * Forwards the public mixer's calls to the one engine it owns, on which the devices it hands out
 * are built too.
 */
#include "mixer/engine.hpp"
#include "mixer/mixer_sound.hpp"
#include "mixer/sound_buffer.hpp"

namespace platform::mixer {

Mixer::Mixer(const MixerOptions& options) : engine_(std::make_unique<Engine>(options)) {}
Mixer::~Mixer() = default;

HRESULT Mixer::DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) {
  // A missing result pointer is refused first; after that the result is cleared, so that a later
  // refusal leaves it null.
  if (device == nullptr) return DSERR_INVALIDPARAM;
  *device = nullptr;
  if (outer != nullptr) return DSERR_INVALIDPARAM;
  // Only the default device exists.
  if (deviceGuid != nullptr) return DSERR_NODRIVER;
  *device = new MixerDevice(*engine_);
  return DS_OK;
}

void Mixer::render(std::int16_t* out, std::size_t frames) { engine_->render(out, frames); }

WAVEFORMATEX Mixer::mix_format() const { return engine_->mix_format(); }

// The engine counts in microseconds: 20 ms becomes 20000.
void Mixer::advance_to(std::uint64_t nowMs) { engine_->render_to(nowMs * 1000u); }

void Mixer::attach(Output* output) { engine_->attach(output); }

}  // namespace platform::mixer
