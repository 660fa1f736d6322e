#include "midi/song_loader.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "memory/large_block.hpp"
#include "midi/decoded_tracks.hpp"
#include "midi/track_merge.hpp"

namespace midi {
namespace {

constexpr std::int32_t kHeaderBytes = 14;
constexpr std::int32_t kChunkHeaderBytes = 8;
// The reader takes 32-bit signed offsets; a range past this cannot be asked for.
constexpr std::uint64_t kLastReadableOffset = std::numeric_limits<std::int32_t>::max();

std::uint32_t read_u32be(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::uint16_t read_u16be(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

class Load {
 public:
  Load(archive::ArchiveReader& archive, EventDecoder& decoder, const char* fileName,
       SongRecord& record)
      : archive_(archive), decoder_(decoder), fileName_(fileName), record_(record) {}

  std::int32_t run(std::int32_t songNumber) {
    if (std::int32_t result = read_header(); result != 0) return result;
    DecodedTracks tracks;
    if (std::int32_t result = read_tracks(tracks); result != 0) return result;
    merge_tracks(tracks, record_.events);
    record_.eventCount = static_cast<std::uint32_t>(record_.events.size());
    record_.songId = songNumber;
    return 0;
  }

 private:
  // Reads `count` bytes at `offset`: true only when all of them came.
  bool read_range(void* destination, std::uint32_t count, std::uint64_t offset) {
    if (offset > kLastReadableOffset || count > kLastReadableOffset) return false;
    const std::int32_t wanted = static_cast<std::int32_t>(count);
    return archive_.archive_read_range(fileName_, destination, wanted,
                                       static_cast<std::int32_t>(offset)) == wanted;
  }

  // Each field is stored the moment it is worked out, so a refused header
  // leaves the ones before the refusal.
  std::int32_t read_header() {
    std::uint8_t header[kHeaderBytes];
    if (!read_range(header, kHeaderBytes, 0)) return SONVEL_LOAD_NOT_MIDI;
    if (std::memcmp(header, "MThd", 4) != 0 || read_u32be(header + 4) != 6)
      return SONVEL_LOAD_NOT_MIDI;
    if ((header[12] & 0x80) != 0) {
      // The frame rate is stored negated, as a signed byte: E7 is 25 fps.
      record_.smpteFps = static_cast<std::uint8_t>(-static_cast<std::int8_t>(header[12]));
      record_.ticksPerFrame = header[13];
      record_.ticksPerQuarter = 0;
    } else {
      record_.smpteFps = 0;
      record_.ticksPerFrame = 0;
      record_.ticksPerQuarter = read_u16be(header + 12);
    }
    // Byte 8, the high byte of the format field, is not examined.
    record_.format = header[9];
    if (record_.format > 2) return SONVEL_LOAD_NOT_MIDI;
    record_.trackCount = read_u16be(header + 10);
    if (record_.format == 0 && record_.trackCount != 1) return SONVEL_LOAD_NOT_MIDI;
    return 0;
  }

  std::int32_t read_tracks(DecodedTracks& tracks) {
    std::uint64_t offset = kHeaderBytes;
    // One chunk's bytes are held at a time; the buffer is reused.
    memory::Block chunk;
    for (std::uint32_t track = 0; track < record_.trackCount; ++track) {
      std::uint8_t chunkHeader[kChunkHeaderBytes];
      if (!read_range(chunkHeader, kChunkHeaderBytes, offset)) return SONVEL_LOAD_BAD_TRACK;
      // Chunks of other types are not skipped, and a chunk of 2^24 bytes or
      // more is refused by its high length byte.
      if (std::memcmp(chunkHeader, "MTrk", 4) != 0 || chunkHeader[4] != 0)
        return SONVEL_LOAD_NOT_MIDI;
      offset += kChunkHeaderBytes;
      const std::uint32_t length = read_u32be(chunkHeader + 4);
      if (!chunk || length > chunk.size()) {
        chunk = memory::Block();
        chunk = memory::Block(length);
        if (!chunk) throw std::bad_alloc();
      }
      if (!read_range(chunk.get(), length, offset)) return SONVEL_LOAD_BAD_TRACK;
      offset += length;
      const auto* bytes = static_cast<const std::uint8_t*>(chunk.get());
      if (tracks.decode(decoder_, bytes, length, record_.trackCount - track) != 0) {
        return SONVEL_LOAD_BAD_TRACK;
      }
      // The song's count is 32-bit; a file that would need more is not loaded.
      if (tracks.event_total() > std::numeric_limits<std::uint32_t>::max())
        return SONVEL_LOAD_BAD_TRACK;
    }
    return 0;
  }

  archive::ArchiveReader& archive_;
  EventDecoder& decoder_;
  const char* fileName_;
  SongRecord& record_;
};

}  // namespace

std::int32_t song_load(archive::ArchiveReader& archive, EventDecoder& decoder, SongTable& songs,
                       const char* fileName, std::int32_t songNumber, char* locator) {
  try {
    SongRecord& record = songs.append();
    char emptyLocator[1] = {'\0'};
    archive.archive_open(locator != nullptr ? locator : emptyLocator);
    // No name is a file that cannot be opened.
    if (fileName == nullptr) return SONVEL_LOAD_NOT_MIDI;
    return Load(archive, decoder, fileName, record).run(songNumber);
  } catch (const std::bad_alloc&) {
    // Whatever the load had allocated has been given back on the way out, and
    // the record stays as a failed one.
    return SONVEL_LOAD_BAD_TRACK;
  }
}

}  // namespace midi
