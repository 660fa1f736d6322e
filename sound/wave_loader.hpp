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

// The walk's choice of the fmt and the data chunk, made one chunk at a time in
// the order of the file, so that a reader that never holds the whole file
// chooses as the loader does.
class WaveChunkChoice {
 public:
  enum class Step { More, Taken, Refused };
  // A chunk whose four identifier bytes are `id`, whose body begins at `body`
  // and of whose body `presentSize` bytes are there: More while the walk goes
  // on, Taken when both chunks are known, Refused when the first fmt chunk is
  // too short.
  Step see(const std::uint8_t* id, std::size_t body, std::size_t presentSize);
  const WaveChunks& chunks() const { return chunks_; }

 private:
  WaveChunks chunks_;
  bool dataNotEmpty_ = false;
};

// Walks the RIFF chunks of an image in memory; opens nothing. 1 when a fmt and
// a data chunk were taken, else 0. `chunks` may hold a chunk taken even at 0.
int wave_parse(std::span<const std::uint8_t> image, WaveChunks& chunks);

// A new buffer holding one reference, which the caller takes over, or null.
// `loadedSize` is left untouched when the device has not been created.
platform::IDirectSoundBuffer* wave_load(archive::ArchiveReader& reader, const SoundState& state,
                                        const char* fileName, std::int32_t& loadedSize);

}  // namespace sound
