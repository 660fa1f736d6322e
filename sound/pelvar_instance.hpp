#pragma once
// One PELVAR plug-in instance: its archive reader and its sound state, over the
// platform services it was built with. Each export is one method here.

#include <cstdint>

#include "archive/archive_reader.hpp"
#include "platform/services.hpp"
#include "sound/sound_state.hpp"

namespace sound {

inline constexpr platform::DWORD kDefaultRateHz = 44100;
inline constexpr std::int32_t kDefaultChannels = 2;

class Pelvar {
 public:
  explicit Pelvar(const platform::Services& services);
  Pelvar(const Pelvar&) = delete;
  Pelvar& operator=(const Pelvar&) = delete;

  // The exports, with the host's arguments already given their types. Slot
  // numbers are taken as the host gives them.
  std::int32_t ds_init(const void* windowDescriptor, std::int32_t rateHz, std::int32_t channels,
                       char* locator);
  std::int32_t ds_load(const char* fileName, std::int32_t slot);
  std::int32_t ds_dup(std::int32_t destination, std::int32_t source);
  std::int32_t ds_play(std::int32_t slot, std::int32_t position);
  std::int32_t ds_loop(std::int32_t slot, std::int32_t position);
  std::int32_t ds_stop(std::int32_t slot);
  std::int32_t ds_bye();
  std::int32_t ds_rel(std::int32_t first, std::int32_t last);
  std::int32_t ds_getf(std::int32_t slot);
  std::int32_t ds_setf(std::int32_t slot, std::int32_t frequency);
  std::int32_t ds_getp(std::int32_t slot);
  std::int32_t ds_setp(std::int32_t slot, std::int32_t position);
  std::int32_t ds_pan(std::int32_t slot, std::int32_t pan);
  std::int32_t ds_vol(std::int32_t slot, std::int32_t volume);
  std::int32_t ds_stat(std::int32_t slot);
  std::int32_t timer();

  // 0, or PELVAR_INIT_FAILED when a step failed; what earlier steps made stays.
  std::int32_t sound_device_open(platform::HWND window, platform::DWORD rateHz,
                                 std::int32_t channels);

  const SoundState& state() const { return state_; }
  const archive::ArchiveReader& archive() const { return archive_; }

  // The level SetVolume gets for a host volume of 0..100, and the pan SetPan gets.
  static platform::LONG volume_level(std::int32_t volume);
  static platform::LONG clamp_pan(std::int32_t pan);

 private:
  // The slot's buffer while it is in use; null for an empty slot or a number
  // outside the tables.
  platform::IDirectSoundBuffer* buffer_of(std::int32_t slot) const;
  // Stops the slot's buffer, then gives up the slot's reference to it.
  void release_slot(std::size_t slot);
  // Gives up the reference without a Stop; nothing for an empty slot.
  void drop_slot_buffer(std::size_t slot);
  std::int32_t start(std::int32_t slot, std::int32_t position, platform::DWORD flags);

  platform::Services services_;
  archive::ArchiveReader archive_;
  SoundState state_;
};

// A value v reported to the host as -v, in 32 bits.
inline std::int32_t negated(platform::DWORD value) { return static_cast<std::int32_t>(0u - value); }

}  // namespace sound
