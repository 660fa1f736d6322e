#include "midi/song_table.hpp"

namespace midi {

SongRecord& SongTable::append() { return records_.emplace_back(); }

const SongRecord* SongTable::find_song(std::int32_t songNumber) const {
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    if (record->songId == songNumber) return &*record;
  }
  return nullptr;
}

void SongTable::release_songs() {
  // swap rather than clear, so that the array itself is given back too.
  std::vector<SongRecord>().swap(records_);
}

}  // namespace midi
