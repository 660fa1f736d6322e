#pragma once
// Merges the decoded tracks of a load into the song's list: by time, the
// lowest track first among equal times and file order within a track; Meta
// events dropped, times made deltas since the previous event kept, and
// controllers 7 and 10 made channel volume and channel pan events.

#include "midi/decoded_tracks.hpp"
#include "midi/event_list.hpp"

namespace midi {

// `output` is made to hold exactly the events kept; the tracks' whole
// records are moved into it. std::bad_alloc when the list cannot be had.
void merge_tracks(DecodedTracks& tracks, EventList& output);

}  // namespace midi
