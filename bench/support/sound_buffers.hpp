/*
 * Creates a buffer on the given device and copies the caller's bytes into it between a lock and an
 * unlock.
 */
#pragma once
// A secondary buffer filled with given bytes, for the benches that drive the mixer.

#include <cstring>

#include "platform/services.hpp"
#include "platform/sound_rules.hpp"

namespace bench {

// Returns null when the device refuses the buffer; otherwise the caller holds the reference and
// releases it. `bytes` must be readable for `size` bytes.
inline platform::IDirectSoundBuffer* make_buffer(platform::IDirectSound& device,
                                                 platform::WAVEFORMATEX format, const void* bytes,
                                                 platform::DWORD size, platform::DWORD flags) {
  platform::DSBUFFERDESC description{};
  description.dwSize = platform::DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = flags;
  description.dwBufferBytes = size;
  description.lpwfxFormat = &format;
  platform::IDirectSoundBuffer* buffer = nullptr;
  if (device.CreateSoundBuffer(&description, &buffer, nullptr) != platform::DS_OK) return nullptr;
  void* memory = nullptr;
  platform::DWORD length = 0;
  // Starting at offset 0, the lock can't wrap round the buffer's end, so no second region is asked
  // for.
  buffer->Lock(0, size, &memory, &length, nullptr, nullptr, 0);
  std::memcpy(memory, bytes, length);
  buffer->Unlock(memory, length, nullptr, 0);
  return buffer;
}

}  // namespace bench
