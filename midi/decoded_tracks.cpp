#include "midi/decoded_tracks.hpp"

#include <algorithm>
#include <new>

namespace midi {
namespace {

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

}  // namespace

TimedEvent* DecodedTracks::room_for(std::size_t count, std::size_t tracksLeft) {
  if (count <= freeCount_) return free_;
  // The tracks of a song tend to be alike, so where blocks are mapped, and
  // room never touched costs no memory, a new block has room for the tracks
  // still to come at this one's worst case. From the heap, each track that
  // does not fit what is left gets a block of its own.
  const std::size_t perBlock = SIZE_MAX / sizeof(TimedEvent);
  if (count > perBlock) throw std::bad_alloc();
  const std::size_t tracks = memory::blocks_are_mapped() ? std::max<std::size_t>(tracksLeft, 1) : 1;
  const std::size_t wanted = count <= perBlock / tracks ? count * tracks : count;
  memory::Block block(wanted * sizeof(TimedEvent));
  if (!block) throw std::bad_alloc();
  free_ = static_cast<TimedEvent*>(block.get());
  freeCount_ = wanted;
  blocks_.push_back(std::move(block));
  return free_;
}

std::int32_t DecodedTracks::decode(EventDecoder& decoder, const std::uint8_t* data,
                                   std::uint32_t length, std::size_t tracksLeft) {
  // Every event takes at least two bytes; one more for the end marker.
  const std::size_t worstCase = std::size_t{length / 2} + 1;
  TimedEvent* events = room_for(worstCase, tracksLeft);
  Track& track = tracks_.emplace_back(Track{events, 0, records_.size()});
  TrackSink sink(events, records_);
  const std::int32_t result = decoder.decode_track(data, length, sink);
  TimedEvent* end = sink.end();
  *end = {kFinishedTime, kMetaWord};
  track.count = static_cast<std::size_t>(end - events);
  free_ = end + 1;
  freeCount_ -= track.count + 1;
  eventTotal_ += track.count;
  keptTotal_ += track.count - sink.meta_count();
  return result;
}

}  // namespace midi
