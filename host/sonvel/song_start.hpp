#pragma once
// Playing a song from a point inside it. The plug-in plays a song from its
// first record, so the tool adds a song of its own to the table: every record
// before the point that sets up a channel (programs, controllers, pitch
// bends, tempo, system exclusive) with no time between them, then the song
// from the first record at or after the point, which goes out at once.

#include <cstdint>

#include "midi/sonvel_instance.hpp"

namespace sonvel_tool {

// Appends song `newSong` made from song `song` starting at its record
// `firstRecord`; false when there is no such song.
bool add_song_from(midi::Sonvel& sonvel, std::int32_t song, std::uint32_t firstRecord,
                   std::int32_t newSong);

}  // namespace sonvel_tool
