#pragma once
// The MIDI output: the mapper's handle, the one exclusive buffer every
// system-exclusive message goes through, the reset sequence, and the channel
// tables the song's controllers 7 and 10 left, before master volume and pan.

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/services.hpp"
#include "sonvel_pelvar/sonvel.h"

namespace midi {

inline constexpr platform::DWORD kExclusiveBufferBytes = 64512;
// Fixed tags the plug-in hands the device with its open (the instance value)
// and in its exclusive header (the user value). Nothing reads them back, as
// the device is opened with no callback, but they are part of every call the
// device gets, so a sink or a test sees them as given.
inline constexpr platform::DWORD kDeviceInstanceValue = 5963;
inline constexpr platform::DWORD_PTR kExclusiveHeaderUser = 4649;
inline constexpr int kChannelCount = 16;
inline constexpr std::uint8_t kResetChannelVolume = 100;
inline constexpr std::int32_t kResetChannelPan = 64;
inline constexpr platform::DWORD kResetWaitMs = 25;

// The controllers the plug-in sends or turns into event kinds of their own.
inline constexpr int kChannelVolumeController = 7;
inline constexpr int kChannelPanController = 10;
inline constexpr int kAllSoundOff = 120;
inline constexpr int kResetAllControllers = 121;

// Control change on a channel, packed as the device takes it.
constexpr platform::DWORD control_change(int channel, int controller, int value) {
  return static_cast<platform::DWORD>((0xB0 | (channel & 0x0F)) | ((controller & 0x7F) << 8) |
                                      ((value & 0x7F) << 16));
}

class OutputDevice {
 public:
  OutputDevice(platform::MidiOut& midi, platform::Kernel& kernel) : midi_(midi), kernel_(kernel) {}
  OutputDevice(const OutputDevice&) = delete;
  OutputDevice& operator=(const OutputDevice&) = delete;

  // 0, or the first step that failed, as Stop(1) answers it: SONVEL_REOPEN_FAILED,
  // SONVEL_REALLOC_FAILED, SONVEL_RELOCK_FAILED or SONVEL_REPREPARE_FAILED.
  // A failed open gives back whatever it had acquired, so nothing is left
  // that no later call could reach.
  std::int32_t device_open();
  // 0, SONVEL_UNPREPARE_FAILED (the device stays open) or SONVEL_CLOSE_FAILED.
  // deviceOpen is 0 afterwards whatever the result.
  std::int32_t device_close();
  // Silences every channel and puts the device into GM, XG and GS reset state;
  // blocks for five waits of 25 ms.
  void device_reset();
  // At most kExclusiveBufferBytes; longer messages are the caller's to refuse.
  void device_send_exclusive(const std::uint8_t* bytes, platform::DWORD length);
  void send_short(platform::DWORD message) { midi_.midiOutShortMsg(device, message); }

  std::uint8_t channel_volume(int channel) const {
    return channelVolume[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
  }
  void set_channel_volume(int channel, std::uint8_t value) {
    channelVolume[static_cast<std::size_t>(channel)].store(value, std::memory_order_relaxed);
  }
  std::int32_t channel_pan(int channel) const {
    return channelPan[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
  }
  void set_channel_pan(int channel, std::int32_t value) {
    channelPan[static_cast<std::size_t>(channel)].store(value, std::memory_order_relaxed);
  }

  platform::HMIDIOUT device = nullptr;
  std::int32_t deviceOpen = 0;
  platform::HGLOBAL exclusiveBlock = nullptr;
  platform::MIDIHDR exclusiveHeader{};
  // Written by the clock while Volume and Pan read them: each entry whole.
  std::array<std::atomic<std::uint8_t>, kChannelCount> channelVolume{};
  std::array<std::atomic<std::int32_t>, kChannelCount> channelPan{};

 private:
  void release_block();

  platform::MidiOut& midi_;
  platform::Kernel& kernel_;
  // A handle that a close had to leave open (its unprepare or the close itself
  // was refused); the next open closes it first so that it is not lost when
  // `device` is overwritten.
  bool strandedHandle_ = false;
};

}  // namespace midi
