#pragma once
// A song's course: song 1, loaded on a SimSonvel, played once from the Play
// call on the simulated clock, which runs on the caller's thread, so that
// the player can be looked at after each firing. Nothing of the MIDI record
// is kept, so a long song costs no more than its event list.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sonvel/sim_sonvel.hpp"
#include "sonvel/song_options.hpp"

namespace sonvel_tool {

// A day of virtual time bounds a song whose waits never end.
inline constexpr std::uint64_t kLongestMs = 24ull * 3600 * 1000;

struct SongCourse {
  bool started = false;       // Play succeeded
  std::uint64_t totalMs = 0;  // Play call to the last record sent
  bool complete = false;      // the song ended within kLongestMs
  bool noteSent = false;      // a note on with a velocity above 0 went out
};

// The options' levels and tempo apply; the song plays once whatever their
// loop. `afterFiring` sees the player after each firing, with the virtual ms
// since the Play call.
SongCourse play_song_once(SimSonvel& simulated, const SongOptions& options,
                          const std::function<void(std::uint64_t sincePlayMs)>& afterFiring);

// The course of the options' FILE on a SimSonvel of its own, with the times
// its records went out and its tempo changes.
struct SongTimeline {
  std::uint64_t totalMs = 0;  // Play call to the last record sent
  struct Tempo {
    std::uint64_t fromMs;
    double bpm;  // the song's tempo, before the offset
  };
  std::vector<Tempo> tempi;
  // When each event record went out, from the Play call.
  std::vector<std::uint64_t> eventMs;
  double bpm_at(std::uint64_t ms) const;
};
// None when the song does not load or play; nothing is told.
std::optional<SongTimeline> simulate_song(const SongOptions& options);

}  // namespace sonvel_tool
