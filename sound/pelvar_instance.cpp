/*
 * Keeps a table of sound slots over DirectSound: opens the device, fills slots from wave data, and
 * plays, adjusts and frees them. ds_init has to come first, because wave_load makes no buffer
 * until sound_device_open has set deviceCreated. Methods that act on a loaded sound look it up
 * with buffer_of, and a null from there becomes an answer of 0. slotInUse and slotBuffer change
 * together: a slot marked in use owns one reference to a non-null buffer.
 */
#include "sound/pelvar_instance.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sonvel_pelvar/pelvar.h"
#include "sound/wave_loader.hpp"

namespace sound {

using platform::DWORD;
using platform::IDirectSoundBuffer;
using platform::LONG;

Pelvar::Pelvar(const platform::Services& services) : services_(services) {}

IDirectSoundBuffer* Pelvar::buffer_of(std::int32_t slot) const {
  // Checked before the cast, since -1 as a size_t would index far past the tables.
  if (!slot_in_table(slot)) return nullptr;
  const auto index = static_cast<std::size_t>(slot);
  return state_.slotInUse[index] != 0 ? state_.slotBuffer[index] : nullptr;
}

void Pelvar::release_slot(std::size_t slot) {
  // Keeps Stop away from the null pointer of an empty slot. drop_slot_buffer tests again because
  // ds_dup calls it directly.
  if (state_.slotInUse[slot] == 0) return;
  state_.slotBuffer[slot]->Stop();
  drop_slot_buffer(slot);
}

void Pelvar::drop_slot_buffer(std::size_t slot) {
  if (state_.slotInUse[slot] == 0) return;
  state_.slotInUse[slot] = 0;
  state_.slotBuffer[slot]->Release();
  state_.slotBuffer[slot] = nullptr;
}

std::int32_t Pelvar::ds_init(const void* windowDescriptor, std::int32_t rateHz,
                             std::int32_t channels, char* locator) {
  const DWORD rate = rateHz == 0 ? kDefaultRateHz : static_cast<DWORD>(rateHz);
  const std::int32_t channelCount = channels == 0 ? kDefaultChannels : channels;
  // Only the first call takes effect; later ones answer 0 and leave the archive and device as they
  // are.
  if (state_.initialised != 0) return 0;
  // Without a locator no archive is opened here, and wave_load reads from disk.
  if (locator != nullptr && locator[0] != '\0') archive_.archive_open(locator);
  state_.initialised = 1;
  // The host's window ids are 32-bit. A missing descriptor stands for no window.
  std::uint32_t window = 0;
  if (windowDescriptor != nullptr) {
    // Copied bytewise, so the host's descriptor need not be aligned.
    std::memcpy(
        &window,
        static_cast<const std::uint8_t*>(windowDescriptor) + offsetof(sonvel_pelvar_window, handle),
        sizeof window);
  }
  return sound_device_open(window, rate, channelCount);
}

std::int32_t Pelvar::sound_device_open(platform::HWND window, DWORD rateHz, std::int32_t channels) {
  platform::WAVEFORMATEX format{};
  format.wFormatTag = platform::WAVE_FORMAT_PCM;
  format.nChannels = static_cast<platform::WORD>(channels);
  format.nSamplesPerSec = rateHz;
  // Two bytes for each 16-bit sample: stereo gives 4 bytes a frame, and at 44100 Hz 176400 bytes a
  // second.
  format.nBlockAlign = static_cast<platform::WORD>(static_cast<DWORD>(channels) * 2u);
  format.nAvgBytesPerSec = rateHz * format.nBlockAlign;
  format.wBitsPerSample = 16;
  format.cbSize = 0;

  platform::DSBUFFERDESC description{};
  description.dwSize = platform::DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = platform::DSBCAPS_PRIMARYBUFFER;
  // DirectSound requires a primary buffer to be described with no size and no format; the format
  // is set through SetFormat below.
  description.dwBufferBytes = 0;
  description.dwReserved = 0;
  description.lpwfxFormat = nullptr;

  if (services_.sound.DirectSoundCreate(nullptr, &state_.soundDevice, nullptr) != 0)
    return PELVAR_INIT_FAILED;
  // From here on wave_load can create buffers, even if a later step reports failure.
  state_.deviceCreated = 1;
  // SetFormat on the primary buffer needs at least the priority level, so this comes before it.
  if (state_.soundDevice->SetCooperativeLevel(window, platform::DSSCL_PRIORITY) < 0)
    return PELVAR_INIT_FAILED;
  if (state_.soundDevice->CreateSoundBuffer(&description, &state_.primaryBuffer, nullptr) < 0) {
    return PELVAR_INIT_FAILED;
  }
  if (state_.primaryBuffer->SetFormat(&format) < 0) return PELVAR_INIT_FAILED;
  return 0;
}

// Answers with the loaded size negated: a 1000-byte file gives -1000. The size is set before the
// wave data is parsed, so a nonzero answer does not prove that the slot was filled.
std::int32_t Pelvar::ds_load(const char* fileName, std::int32_t slot) {
  std::int32_t count = 0;
  // A number outside the tables has nowhere to keep a buffer, so nothing is read.
  if (!slot_in_table(slot)) return 0;
  const auto index = static_cast<std::size_t>(slot);
  // The old sound goes first, so a null name or a failed load leaves the slot empty.
  release_slot(index);
  if (fileName == nullptr) return 0;
  IDirectSoundBuffer* buffer = wave_load(archive_, state_, fileName, count);
  state_.slotBuffer[index] = buffer;
  if (buffer != nullptr) state_.slotInUse[index] = 1;
  return -count;
}

std::int32_t Pelvar::ds_dup(std::int32_t destination, std::int32_t source) {
  IDirectSoundBuffer* original = buffer_of(source);
  // Both numbers are checked before anything is dropped, so an empty source leaves the
  // destination's sound in place. A non-null original also implies that the device exists.
  if (original == nullptr || !slot_in_table(destination)) return 0;
  const auto index = static_cast<std::size_t>(destination);
  IDirectSoundBuffer* duplicate = nullptr;
  platform::HRESULT result = 0;
  if (destination == source) {
    // Here the destination's buffer is the one to duplicate: it is let go of
    // only once the duplicate exists.
    result = state_.soundDevice->DuplicateSoundBuffer(original, &duplicate);
    drop_slot_buffer(index);
  } else {
    drop_slot_buffer(index);
    result = state_.soundDevice->DuplicateSoundBuffer(original, &duplicate);
  }
  // A failed duplicate leaves the destination empty rather than marked in use
  // without a buffer.
  if (result < 0 || duplicate == nullptr) {
    if (duplicate != nullptr) duplicate->Release();
    return 0;
  }
  state_.slotBuffer[index] = duplicate;
  state_.slotInUse[index] = 1;
  return 0;
}

std::int32_t Pelvar::start(std::int32_t slot, std::int32_t position, DWORD flags) {
  IDirectSoundBuffer* buffer = buffer_of(slot);
  if (buffer == nullptr) return 0;
  // Play does not rewind a buffer that is already playing, so it is stopped and moved to the byte
  // offset first.
  buffer->Stop();
  buffer->SetCurrentPosition(static_cast<DWORD>(position));
  buffer->Play(0, 0, flags);
  return 0;
}

std::int32_t Pelvar::ds_play(std::int32_t slot, std::int32_t position) {
  return start(slot, position, 0);
}

std::int32_t Pelvar::ds_loop(std::int32_t slot, std::int32_t position) {
  return start(slot, position, platform::DSBPLAY_LOOPING);
}

std::int32_t Pelvar::ds_stop(std::int32_t slot) {
  if (IDirectSoundBuffer* buffer = buffer_of(slot)) buffer->Stop();
  return 0;
}

std::int32_t Pelvar::ds_bye() {
  for (std::size_t slot = 0; slot < PELVAR_SLOT_COUNT; ++slot) {
    if (state_.slotInUse[slot] != 0) state_.slotBuffer[slot]->Stop();
  }
  return 0;
}

std::int32_t Pelvar::ds_rel(std::int32_t first, std::int32_t last) {
  // A last of 0 means the final slot, so (0, 0) releases the whole table and not just slot 0.
  if (last == 0) last = PELVAR_SLOT_COUNT - 1;
  if (state_.initialised != 1) return 0;
  // The range is cut to the tables; numbers outside them hold nothing.
  const std::int32_t from = std::max(first, 0);
  const std::int32_t to = std::min(last, PELVAR_SLOT_COUNT - 1);
  // A range that runs backwards, such as 10 to 4, releases nothing.
  for (std::int32_t slot = from; slot <= to; ++slot) release_slot(static_cast<std::size_t>(slot));
  return 0;
}

// A getter whose device call fails reports 0, as for an empty slot, rather
// than a value the call never set.
std::int32_t Pelvar::ds_getf(std::int32_t slot) {
  IDirectSoundBuffer* buffer = buffer_of(slot);
  DWORD frequency = 0;
  if (buffer == nullptr || buffer->GetFrequency(&frequency) < 0) return 0;
  return negated(frequency);
}

std::int32_t Pelvar::ds_setf(std::int32_t slot, std::int32_t frequency) {
  if (IDirectSoundBuffer* buffer = buffer_of(slot)) {
    // DirectSound takes 0 as a return to the buffer's original frequency.
    buffer->SetFrequency(static_cast<DWORD>(frequency));
  }
  return 0;
}

std::int32_t Pelvar::ds_getp(std::int32_t slot) {
  IDirectSoundBuffer* buffer = buffer_of(slot);
  DWORD playCursor = 0;
  DWORD writeCursor = 0;
  // Both cursors are byte offsets into the buffer; only the play cursor is reported.
  if (buffer == nullptr || buffer->GetCurrentPosition(&playCursor, &writeCursor) < 0) return 0;
  return negated(playCursor);
}

std::int32_t Pelvar::ds_setp(std::int32_t slot, std::int32_t position) {
  if (IDirectSoundBuffer* buffer = buffer_of(slot)) {
    buffer->SetCurrentPosition(static_cast<DWORD>(position));
  }
  return 0;
}

LONG Pelvar::clamp_pan(std::int32_t pan) {
  // DirectSound's pan runs from -10000 to 10000 in hundredths of a decibel, so -20000 becomes
  // -10000.
  return std::clamp<LONG>(pan, platform::DSBPAN_LEFT, platform::DSBPAN_RIGHT);
}

// Maps percent linearly onto hundredths of a decibel of attenuation: 100 gives 0 (full volume), 70
// gives -3000, 0 gives -10000. Values beyond either end stay at that end, so 250 also gives 0.
LONG Pelvar::volume_level(std::int32_t volume) {
  // 64-bit so that a large host value cannot overflow before the clamp.
  return static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{volume} * 100, 0, 10000) - 10000);
}

std::int32_t Pelvar::ds_pan(std::int32_t slot, std::int32_t pan) {
  if (IDirectSoundBuffer* buffer = buffer_of(slot)) buffer->SetPan(clamp_pan(pan));
  return 0;
}

std::int32_t Pelvar::ds_vol(std::int32_t slot, std::int32_t volume) {
  if (IDirectSoundBuffer* buffer = buffer_of(slot)) buffer->SetVolume(volume_level(volume));
  return 0;
}

std::int32_t Pelvar::ds_stat(std::int32_t slot) {
  IDirectSoundBuffer* buffer = buffer_of(slot);
  DWORD status = 0;
  if (buffer == nullptr || buffer->GetStatus(&status) < 0) return 0;
  // The status is a set of DirectSound flags: playing (1) with looping (4) is 5, reported as -5.
  return negated(status);
}

// Clearing the top bit keeps the count within a positive 32-bit value, so the negated answer is
// never above 0. The count starts again from 0 about every 24.9 days, which callers taking
// differences must allow for.
std::int32_t Pelvar::timer() { return negated(services_.kernel.GetTickCount() & 0x7FFFFFFFu); }

}  // namespace sound
