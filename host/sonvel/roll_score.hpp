#pragma once
// What a piano roll draws of a song: its merged event list placed in time as
// the clock sends it (from the Play call), with the controller values the
// clock sends for channel volume and pan.

#include <cstdint>
#include <optional>
#include <vector>

#include "midi/song_table.hpp"
#include "sonvel/song_run.hpp"

namespace sonvel_tool {

struct RollNote {
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;  // the note off, or the end of the roll for one never let go
  std::uint8_t pitch = 0;
  std::uint8_t channel = 0;  // 0..15
  std::uint8_t velocity = 0;
};

struct RollPoint {
  std::uint64_t ms = 0;
  double value = 0;  // bpm, or a controller value 0..127
  std::uint8_t channel = 0;
};

struct RollScore {
  std::uint64_t endMs = 0;  // the right edge
  std::vector<RollNote> notes;
  std::vector<RollPoint> tempo;         // the song's tempo with the offset, as the clock uses it
  std::vector<RollPoint> volume;        // controller 7 as sent, master volume applied
  std::vector<RollPoint> pan;           // controller 10 as sent, master pan applied
  std::optional<std::uint64_t> loopMs;  // where a looping song starts over
  std::uint8_t lowestPitch = 60;
  std::uint8_t highestPitch = 72;
};

// Everything sent before `untilMs`. `timeline` is the song's own, played once.
RollScore make_roll_score(const midi::SongRecord& song, const SongTimeline& timeline,
                          const SongOptions& options, std::uint64_t untilMs);

}  // namespace sonvel_tool
