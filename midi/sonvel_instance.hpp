#pragma once
// One SONVEL plug-in instance: everything the plug-in keeps between calls,
// built with the platform services it uses. The exports forward to one
// process-wide instance; tests build a fresh one per case.

#include <cstdint>

#include "archive/archive_reader.hpp"
#include "midi/event_decoder.hpp"
#include "midi/song_table.hpp"
#include "platform/services.hpp"

namespace midi {

class Sonvel {
 public:
  explicit Sonvel(platform::Services& services);
  Sonvel(const Sonvel&) = delete;
  Sonvel& operator=(const Sonvel&) = delete;

  // _SonvelLoad@16: appends one song record and loads the file into it.
  // 0, -7 or -8. `locator` must be writable: archive_open may cut it at its
  // first comma.
  std::int32_t load(const char* fileName, std::int32_t songNumber, char* locator);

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
};

}  // namespace midi
