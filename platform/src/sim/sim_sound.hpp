#pragma once
// A model of the sound device on virtual time: buffers keep their bytes, their
// play state and a play cursor worked out from the time that has passed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.hpp"
#include "platform/sim_platform.hpp"
#include "sim/sim_time.hpp"

namespace platform::sim {

class SimSound final : public DirectSound {
 public:
  SimSound(const SimTime& time, FaultPlan& faults);
  ~SimSound() override;

  HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) override;

  std::size_t devices_created() const;
  HWND cooperative_window() const;
  DWORD cooperative_level() const;
  std::size_t live_buffers() const;
  std::optional<SoundBufferView> view(const IDirectSoundBuffer* buffer, bool copyContents) const;
  std::optional<SoundBufferView> primary_view() const;
  std::vector<std::string> contract_violations() const;

  struct Model;

 private:
  std::unique_ptr<Model> model_;
};

}  // namespace platform::sim
