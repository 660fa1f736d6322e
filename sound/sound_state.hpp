#pragma once
// The sound state: the one device, its primary buffer, and the 256 sound slots.

#include <array>
#include <cstdint>

#include "platform/services.hpp"
#include "sonvel_pelvar/pelvar.h"

namespace sound {

struct SoundState {
  platform::IDirectSound* soundDevice = nullptr;
  platform::IDirectSoundBuffer* primaryBuffer = nullptr;
  std::int32_t deviceCreated = 0;
  std::int32_t initialised = 0;
  std::array<std::int32_t, PELVAR_SLOT_COUNT> slotInUse{};
  std::array<platform::IDirectSoundBuffer*, PELVAR_SLOT_COUNT> slotBuffer{};
};

// Slot numbers come from the host unchecked; only these index the tables.
inline bool slot_in_table(std::int32_t slot) { return slot >= 0 && slot < PELVAR_SLOT_COUNT; }

}  // namespace sound
