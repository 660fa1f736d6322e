#pragma once
// One SONVEL plug-in instance: everything the plug-in keeps between calls,
// built with the platform services it uses. The exports forward to one
// process-wide instance; tests build a fresh one per case.

#include <cstdint>

#include "archive/archive_reader.hpp"
#include "midi/event_decoder.hpp"
#include "midi/player.hpp"
#include "midi/song_table.hpp"
#include "platform/services.hpp"

namespace midi {

class Sonvel {
 public:
  explicit Sonvel(platform::Services& services);
  Sonvel(const Sonvel&) = delete;
  Sonvel& operator=(const Sonvel&) = delete;

  // _SonvelLoad@16: appends one song record and loads the file into it.
  // 0, SONVEL_LOAD_NOT_MIDI or SONVEL_LOAD_BAD_TRACK. `locator` must be writable: archive_open may
  // cut it at its first comma.
  std::int32_t load(const char* fileName, std::int32_t songNumber, char* locator);

  // The player's exports; their results are the exports' results.
  std::int32_t init() { return player_.init(); }
  // Also gives back to the system the memory that loads keep for the next
  // load, since after Exit no load is due.
  std::int32_t exit();
  std::int32_t play(std::int32_t songNumber, std::int32_t loop, std::int32_t resolution) {
    return player_.play(songNumber, loop, resolution);
  }
  std::int32_t pause(std::int32_t mode) { return player_.pause(mode); }
  std::int32_t stop(std::int32_t reopen) { return player_.stop(reopen); }
  std::int32_t volume(std::int32_t volume) { return player_.volume(volume); }
  std::int32_t pan(std::int32_t pan) { return player_.pan(pan); }
  std::int32_t tempo(std::int32_t offset) { return player_.tempo(offset); }
  // `descriptor` is the host's variable descriptor.
  std::int32_t is_playing(void* descriptor) { return player_.is_playing(descriptor); }

  Player& player() { return player_; }
  const Player& player() const { return player_; }

  SongTable& songs() { return songs_; }
  const SongTable& songs() const { return songs_; }
  const EventDecoder& decoder() const { return decoder_; }
  const archive::ArchiveReader& archive() const { return archive_; }

 private:
  platform::Services services_;
  archive::ArchiveReader archive_;
  // The running status is the plug-in's, not a track's or a load's.
  EventDecoder decoder_;
  SongTable songs_;

  // The song table as the player sees it.
  class TableSource final : public SongSource {
   public:
    explicit TableSource(SongTable& table) : table_(table) {}
    bool find_song(std::int32_t songNumber, SongView& song) const override;
    void release_songs() override { table_.release_songs(); }

   private:
    SongTable& table_;
  };
  TableSource songSource_{songs_};
  Player player_;
};

}  // namespace midi
