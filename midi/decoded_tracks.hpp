#pragma once
// The tracks of one load as the decoder leaves them for the merge: every
// event of each track in file order as a compact timed event, its time
// counted from the start of the track, with the events that need a whole
// record (tempo, SystemExclusive) kept aside in file order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/large_block.hpp"
#include "midi/event_decoder.hpp"
#include "midi/event_record.hpp"

namespace midi {

// The running time that marks a finished track: an event at this time is not
// merged, and neither is any later event of its track.
inline constexpr std::uint32_t kFinishedTime = 0xFFFFFFFFu;

struct TimedEvent {
  std::uint32_t time;
  // The short message itself (top byte zero), or one of the two tags below.
  std::uint32_t word;
};
inline constexpr std::uint32_t kMetaWord = 0x01000000u;
// The event is the track's next whole record.
inline constexpr std::uint32_t kRecordWord = 0x02000000u;

class DecodedTracks {
 public:
  // Decodes a whole track chunk as the next track: 0, or kDecodeMalformed at
  // the first event that fails; the track is then kept as far as it came.
  // std::bad_alloc when the scratch cannot be had.
  std::int32_t decode(EventDecoder& decoder, const std::uint8_t* data, std::uint32_t length,
                      std::size_t tracksLeft);

  std::size_t track_count() const { return tracks_.size(); }
  // The track's events, then one at kFinishedTime that ends it.
  const TimedEvent* events(std::size_t track) const { return tracks_[track].events; }
  std::size_t event_count(std::size_t track) const { return tracks_[track].count; }
  // The track's whole records, in file order.
  EventRecord* records(std::size_t track) { return records_.data() + tracks_[track].firstRecord; }

  std::uint64_t event_total() const { return eventTotal_; }  // Meta events included
  std::uint64_t kept_total() const { return keptTotal_; }    // what the merge may keep

 private:
  struct Track {
    TimedEvent* events;
    std::size_t count;
    std::size_t firstRecord;
  };

  TimedEvent* room_for(std::size_t count, std::size_t tracksLeft);

  // The scratch: tracks lie back to back in a few blocks. Each track is given
  // room for its worst case, an event in every two bytes, and what it leaves
  // goes to the next track, so only the events decoded are ever touched.
  std::vector<memory::Block> blocks_;
  TimedEvent* free_ = nullptr;
  std::size_t freeCount_ = 0;
  std::vector<Track> tracks_;
  std::vector<EventRecord> records_;
  std::uint64_t eventTotal_ = 0;
  std::uint64_t keptTotal_ = 0;
};

}  // namespace midi
