#include "midi/output_device.hpp"

#include <cstring>

namespace midi {

using namespace platform;

namespace {

constexpr UINT kHeaderSize = static_cast<UINT>(sizeof(MIDIHDR));

constexpr std::uint8_t kGmSystemOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr std::uint8_t kXgSystemOn[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
constexpr std::uint8_t kGsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                     0x00, 0x7F, 0x00, 0x41, 0xF7};

}  // namespace

void OutputDevice::release_block() {
  kernel_.GlobalUnlock(exclusiveBlock);
  kernel_.GlobalFree(exclusiveBlock);
  exclusiveBlock = nullptr;
  exclusiveHeader.lpData = nullptr;
}

std::int32_t OutputDevice::device_open() {
  if (strandedHandle_) {
    // A handle whose header could not be unprepared, or that refused to close:
    // closing is all that is left to do with it.
    midi_.midiOutClose(device);
    strandedHandle_ = false;
  }
  device = nullptr;
  if (midi_.midiOutOpen(&device, MIDI_MAPPER, 0, kDeviceInstanceValue, CALLBACK_NULL) !=
      MMSYSERR_NOERROR) {
    device = nullptr;
    return SONVEL_REOPEN_FAILED;
  }
  exclusiveBlock = kernel_.GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kExclusiveBufferBytes);
  if (exclusiveBlock == nullptr) {
    midi_.midiOutClose(device);
    device = nullptr;
    return SONVEL_REALLOC_FAILED;
  }
  void* data = kernel_.GlobalLock(exclusiveBlock);
  if (data == nullptr) {
    kernel_.GlobalFree(exclusiveBlock);
    exclusiveBlock = nullptr;
    midi_.midiOutClose(device);
    device = nullptr;
    return SONVEL_RELOCK_FAILED;
  }
  exclusiveHeader = MIDIHDR{};
  exclusiveHeader.lpData = static_cast<char*>(data);
  exclusiveHeader.dwBufferLength = kExclusiveBufferBytes;
  exclusiveHeader.dwUser = kExclusiveHeaderUser;
  exclusiveHeader.dwFlags = 0;
  exclusiveHeader.dwOffset = 0;
  if (midi_.midiOutPrepareHeader(device, &exclusiveHeader, kHeaderSize) != MMSYSERR_NOERROR) {
    release_block();
    midi_.midiOutClose(device);
    device = nullptr;
    return SONVEL_REPREPARE_FAILED;
  }
  deviceOpen = 1;
  return 0;
}

std::int32_t OutputDevice::device_close() {
  deviceOpen = 0;
  const bool unprepared =
      midi_.midiOutUnprepareHeader(device, &exclusiveHeader, kHeaderSize) == MMSYSERR_NOERROR;
  release_block();
  if (!unprepared) {
    strandedHandle_ = true;
    return SONVEL_UNPREPARE_FAILED;
  }
  if (midi_.midiOutClose(device) != MMSYSERR_NOERROR) {
    // Kept, so that the next opening tries again rather than leave the
    // system a handle that nothing here can reach any more.
    strandedHandle_ = true;
    return SONVEL_CLOSE_FAILED;
  }
  device = nullptr;
  return 0;
}

void OutputDevice::device_send_exclusive(const std::uint8_t* bytes, DWORD length) {
  if (length > kExclusiveBufferBytes || exclusiveHeader.lpData == nullptr) {
    return;
  }
  // No wait for MHDR_DONE: the device takes the bytes during the call, and the
  // host's reset and the clock never send at the same time.
  std::memcpy(exclusiveHeader.lpData, bytes, length);
  exclusiveHeader.dwBufferLength = length;
  midi_.midiOutLongMsg(device, &exclusiveHeader, kHeaderSize);
}

void OutputDevice::device_reset() {
  midi_.midiOutReset(device);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    send_short(control_change(channel, kAllSoundOff, 0));
  }
  kernel_.Sleep(kResetWaitMs);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    send_short(control_change(channel, kResetAllControllers, 0));
  }
  kernel_.Sleep(kResetWaitMs);
  device_send_exclusive(kGmSystemOn, sizeof kGmSystemOn);
  kernel_.Sleep(kResetWaitMs);
  device_send_exclusive(kXgSystemOn, sizeof kXgSystemOn);
  kernel_.Sleep(kResetWaitMs);
  device_send_exclusive(kGsReset, sizeof kGsReset);
  kernel_.Sleep(kResetWaitMs);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    set_channel_volume(channel, kResetChannelVolume);
    set_channel_pan(channel, kResetChannelPan);
  }
}

}  // namespace midi
