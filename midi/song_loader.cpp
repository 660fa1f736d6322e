#include "midi/song_loader.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace midi {
namespace {

constexpr std::int32_t kHeaderBytes = 14;
constexpr std::int32_t kChunkHeaderBytes = 8;
// The running time that marks a finished track: an event at this time is not
// merged, and neither is any later event of its track.
constexpr std::uint32_t kFinishedTime = 0xFFFFFFFFu;
// The reader takes 32-bit signed offsets; a range past this cannot be asked for.
constexpr std::uint64_t kLastReadableOffset = std::numeric_limits<std::int32_t>::max();

std::uint32_t read_u32be(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

std::uint16_t read_u16be(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

using EventList = std::vector<EventRecord>;

struct Tracks {
  std::vector<EventList> lists;  // times since the start of each track
  std::uint64_t eventTotal = 0;  // every decoded event, Meta included
  std::uint64_t keptTotal = 0;   // the events the merge may keep
};

class Load {
 public:
  Load(archive::ArchiveReader& archive, EventDecoder& decoder, const char* fileName,
       SongRecord& record)
      : archive_(archive), decoder_(decoder), fileName_(fileName), record_(record) {}

  std::int32_t run(std::int32_t songNumber) {
    if (std::int32_t result = read_header(); result != 0) return result;
    Tracks tracks;
    tracks.lists.reserve(record_.trackCount);
    if (std::int32_t result = read_tracks(tracks); result != 0) return result;
    EventList merged = merge(tracks);
    record_.eventCount = static_cast<std::uint32_t>(merged.size());
    record_.events = std::move(merged);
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
    if (!read_range(header, kHeaderBytes, 0)) return kLoadRefused;
    if (std::memcmp(header, "MThd", 4) != 0 || read_u32be(header + 4) != 6) return kLoadRefused;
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
    if (record_.format > 2) return kLoadRefused;
    record_.trackCount = read_u16be(header + 10);
    if (record_.format == 0 && record_.trackCount != 1) return kLoadRefused;
    return 0;
  }

  std::int32_t read_tracks(Tracks& tracks) {
    std::uint64_t offset = kHeaderBytes;
    // One chunk's bytes are held at a time; the buffer is reused.
    std::unique_ptr<std::uint8_t[]> chunk;
    std::uint32_t chunkCapacity = 0;
    // Decoding goes into a list sized for the worst case (two bytes per
    // event), reused from track to track; each track then keeps an exact copy.
    EventList scratch;
    for (std::uint32_t track = 0; track < record_.trackCount; ++track) {
      std::uint8_t chunkHeader[kChunkHeaderBytes];
      if (!read_range(chunkHeader, kChunkHeaderBytes, offset)) return kLoadFailed;
      // Chunks of other types are not skipped, and a chunk of 2^24 bytes or
      // more is refused by its high length byte.
      if (std::memcmp(chunkHeader, "MTrk", 4) != 0 || chunkHeader[4] != 0) return kLoadRefused;
      offset += kChunkHeaderBytes;
      const std::uint32_t length = read_u32be(chunkHeader + 4);
      if (!chunk || length > chunkCapacity) {
        chunk.reset();
        chunk = std::make_unique_for_overwrite<std::uint8_t[]>(length);
        chunkCapacity = length;
      }
      if (!read_range(chunk.get(), length, offset)) return kLoadFailed;
      offset += length;

      scratch.clear();
      scratch.reserve(length / 2);
      if (std::int32_t result = decode_track(chunk.get(), length, scratch, tracks); result != 0) {
        return result;
      }
      EventList& list = tracks.lists.emplace_back();
      list.reserve(scratch.size());
      std::move(scratch.begin(), scratch.end(), std::back_inserter(list));
    }
    return 0;
  }

  std::int32_t decode_track(const std::uint8_t* data, std::uint32_t length, EventList& events,
                            Tracks& tracks) {
    std::uint32_t position = 0;
    std::uint32_t runningTime = 0;
    while (position < length) {
      EventRecord& event = events.emplace_back();
      if (decoder_.decode_event(event, data, position, length) != 0) return kLoadFailed;
      // Times are unsigned 32-bit and wrap, as the song's own deltas do.
      runningTime += event.ticks;
      event.ticks = runningTime;
      if (event.kind != Meta) ++tracks.keptTotal;
    }
    tracks.eventTotal += events.size();
    // The song's count is 32-bit; a file that would need more is not loaded.
    if (tracks.eventTotal > std::numeric_limits<std::uint32_t>::max()) return kLoadFailed;
    return 0;
  }

  // Merges by time, the lowest track first among equal times and file order
  // within a track; the candidate is kept in a heap keyed by (time, track),
  // which picks exactly the track that a scan in index order would.
  static EventList merge(Tracks& tracks) {
    EventList output;
    output.reserve(static_cast<std::size_t>(tracks.keptTotal));
    std::vector<std::uint64_t> heap;
    std::vector<std::size_t> cursor(tracks.lists.size(), 0);
    const auto key = [](std::uint32_t time, std::size_t track) {
      return (std::uint64_t{time} << 16) | track;
    };
    for (std::size_t track = 0; track < tracks.lists.size(); ++track) {
      const EventList& list = tracks.lists[track];
      if (!list.empty() && list.front().ticks != kFinishedTime)
        heap.push_back(key(list.front().ticks, track));
    }
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
    std::uint32_t previousTime = 0;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      const std::uint64_t candidate = heap.back();
      heap.pop_back();
      const auto track = static_cast<std::size_t>(candidate & 0xFFFF);
      const auto time = static_cast<std::uint32_t>(candidate >> 16);
      EventList& list = tracks.lists[track];
      std::size_t next = cursor[track];
      for (; next < list.size() && list[next].ticks == time; ++next) {
        if (list[next].kind == Meta) continue;
        EventRecord& kept = output.emplace_back(std::move(list[next]));
        kept.ticks = time - previousTime;
        previousTime = time;
        make_controller_kind(kept);
      }
      cursor[track] = next;
      if (next < list.size() && list[next].ticks != kFinishedTime) {
        heap.push_back(key(list[next].ticks, track));
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
      } else {
        // Finished: what is left of the track (events after the marker) goes now.
        EventList().swap(list);
      }
    }
    return output;
  }

  // Control changes 7 and 10, on any channel, become kinds of their own.
  static void make_controller_kind(EventRecord& event) {
    if (event.kind != ShortMessage || (event.message & 0xF0) != 0xB0) return;
    const std::uint32_t controller = (event.message >> 8) & 0xFF;
    const auto value = static_cast<std::uint8_t>(event.message >> 16);
    const auto channel = static_cast<std::uint8_t>(event.message & 0x0F);
    if (controller == 7) {
      event.kind = ChannelVolume;
      event.volume = {value, channel};
    } else if (controller == 10) {
      event.kind = ChannelPan;
      event.pan = {value, channel};
    }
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
    if (fileName == nullptr) return kLoadRefused;
    return Load(archive, decoder, fileName, record).run(songNumber);
  } catch (const std::bad_alloc&) {
    // Whatever the load had allocated has been given back on the way out, and
    // the record stays as a failed one.
    return kLoadFailed;
  }
}

}  // namespace midi
