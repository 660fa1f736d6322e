#pragma once
// What `sonvel play` and `sonvel render` share: their song options, the calls
// that start the song on a SONVEL instance, and the song's time line worked
// out beforehand on the simulated clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"

namespace sonvel_tool {

struct SongOptions {
  std::string file;
  std::string locator;
  bool loop = false;
  std::int32_t resolution = 1;
  std::optional<std::int32_t> tempo;
  std::optional<std::int32_t> volume;
  std::optional<std::int32_t> pan;
  std::string soundFont;
};

// Takes the option at argv[*index] (and its value) when it is a song option;
// false when it is not one. *error is set, and true given, for a bad value.
bool take_song_option(int argc, char** argv, int* index, SongOptions* options, std::string* error);
// Reads a whole number in [low, high].
std::optional<long long> parse_number(const char* text, long long low, long long high);

// The help lines of the song options.
extern const char* const kSongOptionsHelp;

// Init, Load (song 1), Volume, Pan and Tempo when given, then Play(1). False
// when any of them fails, with a message on stderr led by `tool` unless it is
// null.
bool start_song(midi::Sonvel& sonvel, const SongOptions& options, const char* tool);

// The song's course from the Play call, on the simulated clock with a
// recording device, played once without looping.
struct SongTimeline {
  std::uint64_t totalMs = 0;  // Play call to the last record sent
  struct Tempo {
    std::uint64_t fromMs;
    double bpm;  // the song's tempo, before the offset
  };
  std::vector<Tempo> tempi;
  double bpm_at(std::uint64_t ms) const;
};
std::optional<SongTimeline> simulate_song(const SongOptions& options);

std::string minutes_seconds(std::uint64_t ms);

}  // namespace sonvel_tool
