#include "sim/sim_sound.hpp"

namespace platform::sim {

struct SimSound::Model {
  std::size_t devices = 0;
};

SimSound::SimSound(const SimTime&, FaultPlan&) : model_(std::make_unique<Model>()) {}
SimSound::~SimSound() = default;

HRESULT SimSound::DirectSoundCreate(const void*, IDirectSound** device, void*) {
  if (device) *device = nullptr;
  return DSERR_NODRIVER;
}

std::size_t SimSound::devices_created() const { return model_->devices; }
HWND SimSound::cooperative_window() const { return 0; }
DWORD SimSound::cooperative_level() const { return 0; }
std::size_t SimSound::live_buffers() const { return 0; }
std::optional<SoundBufferView> SimSound::view(const IDirectSoundBuffer*) const {
  return std::nullopt;
}
std::optional<SoundBufferView> SimSound::primary_view() const { return std::nullopt; }
std::vector<std::string> SimSound::contract_violations() const { return {}; }

}  // namespace platform::sim
