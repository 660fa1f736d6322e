/*
 * Lets the player borrow songs from the table as views, and runs each load on the instance's one
 * reader, decoder and table.
 */
#include "midi/sonvel_instance.hpp"

#include "memory/large_block.hpp"
#include "midi/song_loader.hpp"

namespace midi {

// Members are built in declaration order, so services_ and songSource_ exist before player_
// receives them.
Sonvel::Sonvel(platform::Services& services)
    : services_(services), player_(services_, songSource_) {}

bool Sonvel::TableSource::find_song(std::int32_t songNumber, SongView& song) const {
  const SongRecord* record = table_.find_song(songNumber);
  // An unknown number leaves song untouched.
  if (record == nullptr) return false;
  // Borrowed, not copied: the pointer dangles once release_songs frees the records.
  song.events = record->events.data();
  // Never more than the list holds, whatever the count says.
  song.eventCount = record->eventCount < record->events.size()
                        ? record->eventCount
                        : static_cast<std::uint32_t>(record->events.size());
  song.ticksPerQuarter = record->ticksPerQuarter;
  song.smpteFps = record->smpteFps;
  song.ticksPerFrame = record->ticksPerFrame;
  return true;
}

std::int32_t Sonvel::exit() {
  const std::int32_t result = player_.exit();
  memory::drop_kept_blocks();
  return result;
}

std::int32_t Sonvel::load(const char* fileName, std::int32_t songNumber, char* locator) {
  return song_load(archive_, decoder_, songs_, fileName, songNumber, locator);
}

}  // namespace midi
