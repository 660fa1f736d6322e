#pragma once
// Turns a WAVE file, from the packed archive or from disk, into a filled
// secondary buffer on the plug-in's device.

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/archive_reader.hpp"
#include "platform/services.hpp"
#include "sound/sound_state.hpp"

namespace sound {

// The secondary buffer's flags: frequency, pan and volume control, global focus.
inline constexpr platform::DWORD kSecondaryBufferFlags =
    platform::DSBCAPS_CTRLFREQUENCY | platform::DSBCAPS_CTRLPAN | platform::DSBCAPS_CTRLVOLUME |
    platform::DSBCAPS_GLOBALFOCUS;
inline constexpr std::uint32_t kMinFormatBytes = 14;

// Where the chunks that were taken lie in the image. Sizes are what the image
// holds of each body, never more than the bytes that were read.
struct WaveChunks {
  bool hasFormat = false;
  std::size_t formatOffset = 0;
  std::size_t formatSize = 0;
  bool hasData = false;
  std::size_t dataOffset = 0;
  std::uint32_t dataSize = 0;
};

// Walks the RIFF chunks of an image in memory; opens nothing. 1 when a fmt and
// a data chunk were taken, else 0. `chunks` may hold a chunk taken even at 0.
int wave_parse(std::span<const std::uint8_t> image, WaveChunks& chunks);

// A new buffer holding one reference, which the caller takes over, or null.
// `loadedSize` is left untouched when the device has not been created.
platform::IDirectSoundBuffer* wave_load(archive::ArchiveReader& reader, const SoundState& state,
                                        const char* fileName, std::int32_t& loadedSize);

}  // namespace sound
