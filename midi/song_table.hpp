#pragma once
// The songs loaded so far, one record per load call in load order, whether the
// load succeeded or not. Records are never removed until release_songs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/event_list.hpp"

namespace midi {

struct SongRecord {
  // The merged song, deltas since the previous event. Its buffer does not move
  // when the table grows, so a player may borrow events.data() and eventCount
  // while the table keeps ownership.
  EventList events;
  std::uint32_t eventCount = 0;
  std::int32_t songId = 0;
  std::uint8_t smpteFps = 0;
  std::uint8_t ticksPerFrame = 0;
  std::uint16_t ticksPerQuarter = 0;
  std::uint8_t format = 0;
  std::uint16_t trackCount = 0;
};

class SongTable {
 public:
  // A new all-zero record at the end; the reference stays valid until the next
  // append or release_songs.
  SongRecord& append();
  // The last record whose songId equals the number, failed loads included;
  // null when none does.
  const SongRecord* find_song(std::int32_t songNumber) const;
  // Releases every song, its events and their byte copies; the table is empty.
  void release_songs();

  std::size_t size() const { return records_.size(); }
  const SongRecord& operator[](std::size_t index) const { return records_[index]; }

 private:
  std::vector<SongRecord> records_;
};

}  // namespace midi
