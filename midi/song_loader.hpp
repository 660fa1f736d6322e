#pragma once
// Loads a Standard MIDI File, from disk or from the packed archive, into one
// new record of the song table: its tracks decoded and merged by time into
// one list, meta events dropped, controllers 7 and 10 made event kinds of
// their own.

#include <cstdint>

#include "archive/archive_reader.hpp"
#include "midi/event_decoder.hpp"
#include "midi/song_table.hpp"
#include "sonvel_pelvar/sonvel.h"

namespace midi {

// Appends one record to `songs` and fills it: 0 on success, otherwise
// SONVEL_LOAD_NOT_MIDI when the file cannot be read or its header or a track
// chunk header is refused, and SONVEL_LOAD_BAD_TRACK when a track chunk is
// short or malformed, or memory ran out. A failed load leaves the record with no events,
// songId 0 and the header fields worked out before the refusal, and gives
// back everything else it allocated. `locator` goes to archive_open, which
// may overwrite its first comma; null stands for an empty locator.
std::int32_t song_load(archive::ArchiveReader& archive, EventDecoder& decoder, SongTable& songs,
                       const char* fileName, std::int32_t songNumber, char* locator);

}  // namespace midi
