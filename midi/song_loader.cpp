#include "midi/song_loader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// One decoded event as the merge needs it: its time since the start of the
// track, and either the short message itself (top byte zero) or a tag for a
// Meta event or for an event kept whole in the track's list of records.
struct TimedEvent {
  std::uint32_t time;
  std::uint32_t word;
};
constexpr std::uint32_t kMetaWord = 0x01000000u;
constexpr std::uint32_t kRecordWord = 0x02000000u;

struct Track {
  // Every decoded event in file order, then one at kFinishedTime that ends
  // the track for the merge. Sized for the worst case: an event takes at
  // least two bytes of the chunk.
  std::unique_ptr<TimedEvent[]> events;
  // Where this track's whole records start in Tracks::records.
  std::size_t firstRecord = 0;
};

struct Tracks {
  std::vector<Track> tracks;
  // Tempo and SystemExclusive events of all tracks, track after track in
  // file order; the merge takes each track's in turn.
  std::vector<EventRecord> records;
  std::uint64_t eventTotal = 0;  // every decoded event, Meta included
  std::uint64_t keptTotal = 0;   // the events the merge may keep
};

// Collects one track's events, turning deltas into times since the start of
// the track; they wrap as unsigned 32-bit, as the song's own deltas do.
class TrackSink {
 public:
  TrackSink(TimedEvent* out, std::vector<EventRecord>& records) : out_(out), records_(records) {}

  void short_message(std::uint32_t delta, std::uint32_t message) {
    time_ += delta;
    *out_++ = {time_, message};
  }

  void record(EventRecord& event) {
    if (event.kind == ShortMessage) {
      short_message(event.ticks, event.message);
      return;
    }
    time_ += event.ticks;
    if (event.kind == Meta) {
      *out_++ = {time_, kMetaWord};
      ++metaCount_;
      return;
    }
    records_.push_back(std::move(event));
    *out_++ = {time_, kRecordWord};
  }

  TimedEvent* end() const { return out_; }
  std::uint64_t meta_count() const { return metaCount_; }

 private:
  TimedEvent* out_;
  std::vector<EventRecord>& records_;
  std::uint32_t time_ = 0;
  std::uint64_t metaCount_ = 0;
};

class Load {
 public:
  Load(archive::ArchiveReader& archive, EventDecoder& decoder, const char* fileName,
       SongRecord& record)
      : archive_(archive), decoder_(decoder), fileName_(fileName), record_(record) {}

  std::int32_t run(std::int32_t songNumber) {
    if (std::int32_t result = read_header(); result != 0) return result;
    Tracks tracks;
    tracks.tracks.reserve(record_.trackCount);
    if (std::int32_t result = read_tracks(tracks); result != 0) return result;
    merge(tracks, record_.events);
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
      if (std::int32_t result = decode_track(chunk.get(), length, tracks); result != 0) {
        return result;
      }
    }
    return 0;
  }

  std::int32_t decode_track(const std::uint8_t* data, std::uint32_t length, Tracks& tracks) {
    const std::size_t capacity = std::size_t{length / 2} + 1;
    Track& track = tracks.tracks.emplace_back();
    track.events = std::make_unique_for_overwrite<TimedEvent[]>(capacity);
    track.firstRecord = tracks.records.size();
    TrackSink sink(track.events.get(), tracks.records);
    if (decoder_.decode_track(data, length, sink) != 0) return kLoadFailed;
    TimedEvent* end = sink.end();
    *end = {kFinishedTime, kMetaWord};
    const auto count = static_cast<std::uint64_t>(end - track.events.get());
    tracks.eventTotal += count;
    tracks.keptTotal += count - sink.meta_count();
    // The song's count is 32-bit; a file that would need more is not loaded.
    if (tracks.eventTotal > std::numeric_limits<std::uint32_t>::max()) return kLoadFailed;
    return 0;
  }

  // Merges by time, the lowest track first among equal times and file order
  // within a track. A tournament tree of the tracks' current events keyed by
  // (time, track) picks exactly the track that a scan in index order would;
  // a track whose current event is at kFinishedTime never wins, so it stays
  // finished even when later events of it would have earlier times.
  static void merge(Tracks& tracks, std::vector<EventRecord>& output) {
    output.reserve(static_cast<std::size_t>(tracks.keptTotal));
    const std::size_t trackCount = tracks.tracks.size();
    if (trackCount == 0) return;
    std::size_t leaves = 1;
    while (leaves < trackCount) leaves *= 2;

    struct Cursor {
      const TimedEvent* next;
      EventRecord* record;
    };
    std::vector<Cursor> cursors(trackCount);
    for (std::size_t t = 0; t < trackCount; ++t) {
      cursors[t] = {tracks.tracks[t].events.get(),
                    tracks.records.data() + tracks.tracks[t].firstRecord};
    }
    // Track numbers fit 16 bits; a key of all ones stands for the padding
    // leaves and sorts after every real key.
    const auto key_of = [](const TimedEvent& event, std::size_t track) {
      return (std::uint64_t{event.time} << 16) | track;
    };
    constexpr std::uint64_t kNoTrack = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t kFinishedKey = std::uint64_t{kFinishedTime} << 16;

    // losers[node] holds the key that lost at that node; winners are only
    // needed while building.
    std::vector<std::uint64_t> losers(leaves, kNoTrack);
    std::vector<std::uint64_t> winners(2 * leaves, kNoTrack);
    for (std::size_t t = 0; t < trackCount; ++t) winners[leaves + t] = key_of(*cursors[t].next, t);
    for (std::size_t node = leaves - 1; node >= 1; --node) {
      losers[node] = std::max(winners[2 * node], winners[2 * node + 1]);
      winners[node] = std::min(winners[2 * node], winners[2 * node + 1]);
    }
    std::uint64_t winner = winners[1];
    std::vector<std::uint64_t>().swap(winners);

    std::uint32_t previousTime = 0;
    while (winner < kFinishedKey) {
      const auto track = static_cast<std::size_t>(winner & 0xFFFF);
      const auto time = static_cast<std::uint32_t>(winner >> 16);
      Cursor& cursor = cursors[track];
      const TimedEvent* event = cursor.next;
      // The tracks are read as many streams at once; asking ahead for the
      // winner's next events keeps the merge from waiting on memory.
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(event) + 256));
      // Every track ends with an event at kFinishedTime, so the run of
      // events at this time stops within the track.
      do {
        const std::uint32_t word = event->word;
        if (word < kMetaWord) {
          append_short(output, time - previousTime, word);
          previousTime = time;
        } else if (word == kRecordWord) {
          EventRecord& kept = output.emplace_back(std::move(*cursor.record++));
          kept.ticks = time - previousTime;
          previousTime = time;
        }
        ++event;
      } while (event->time == time);
      cursor.next = event;
      std::uint64_t key = key_of(*event, track);
      for (std::size_t node = (leaves + track) / 2; node >= 1; node /= 2) {
        const std::uint64_t other = losers[node];
        losers[node] = std::max(other, key);
        key = std::min(other, key);
      }
      winner = key;
    }
  }

  // Control changes 7 and 10, on any channel, become kinds of their own.
  static void append_short(std::vector<EventRecord>& output, std::uint32_t ticks,
                           std::uint32_t message) {
    EventRecord& event = output.emplace_back();
    event.ticks = ticks;
    const std::uint32_t controller = (message & 0xF0) == 0xB0 ? (message >> 8) & 0xFF : 0;
    const auto value = static_cast<std::uint8_t>(message >> 16);
    const auto channel = static_cast<std::uint8_t>(message & 0x0F);
    if (controller == 7) {
      event.kind = ChannelVolume;
      event.volume = {value, channel};
    } else if (controller == 10) {
      event.kind = ChannelPan;
      event.pan = {value, channel};
    } else {
      event.kind = ShortMessage;
      event.message = message;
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
