#pragma once
// What the commands that play a song share: their song options, the calls
// that start the song on a SONVEL instance, why a load failed, and the song's
// time line worked out beforehand on the simulated clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "tools/command_line.hpp"

namespace sonvel_tool {

// A SONVEL instance of its own on the simulated platform with its recording
// MIDI device, as the commands that look at a song without playing it use.
struct SimSonvel {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel{services};
};

struct SongOptions {
  std::string file;
  std::string locator;
  bool loop = false;
  std::optional<long long> resolutionMs;
  std::optional<long long> tempoOffsetBpm;
  std::optional<double> volumeDecibels;
  std::optional<double> panPercent;
  std::string soundFont;
};

// --loop, --resolution, --tempo, --volume, --pan and --archive.
void add_song_options(tools::CommandLine& line, SongOptions& options);
void add_sound_font_option(tools::CommandLine& line, SongOptions& options);

// The song number the tools load FILE under.
inline constexpr std::int32_t kSongNumber = 1;

// Init, then Load(FILE, song 1, LOCATOR). False when either fails, with the
// reason on stderr when `line` is not null.
bool load_song(midi::Sonvel& sonvel, const SongOptions& options, const tools::CommandLine* line);
// Volume, Pan and Tempo when given, then Play(song, loop, resolution).
bool play_song(midi::Sonvel& sonvel, const SongOptions& options, std::int32_t song,
               const tools::CommandLine* line);
// Both, for song 1.
bool start_song(midi::Sonvel& sonvel, const SongOptions& options, const tools::CommandLine* line);

// The archive's notice after a load that succeeded from disk though a
// locator was given (tools::archive_notice), on stderr.
void warn_about_archive(const midi::Sonvel& sonvel, const SongOptions& options,
                        const tools::CommandLine& line);

// Why Load gave `result`, one line or two, for the tool to print.
std::vector<std::string> load_failure(const midi::Sonvel& sonvel, const SongOptions& options,
                                      std::int32_t result);

// The song's course from the Play call, on the simulated clock with a
// recording device, played once without looping.
struct SongTimeline {
  std::uint64_t totalMs = 0;  // Play call to the last record sent
  bool complete = false;      // the song ended within kLongestMs
  struct Tempo {
    std::uint64_t fromMs;
    double bpm;  // the song's tempo, before the offset
  };
  std::vector<Tempo> tempi;
  // When each event record went out, from the Play call.
  std::vector<std::uint64_t> eventMs;
  double bpm_at(std::uint64_t ms) const;
};
// A day of virtual time bounds a song whose waits never end.
inline constexpr std::uint64_t kLongestMs = 24ull * 3600 * 1000;
std::optional<SongTimeline> simulate_song(const SongOptions& options);

// Plays song 1, already loaded on `simulated`, once from the Play call on the
// simulated clock, which runs on this thread: `afterFiring` sees the player
// after each firing, with the virtual ms since the Play call. Nothing of the
// MIDI record is kept, so a long song costs no more than its event list.
struct SongCourse {
  bool started = false;       // Play succeeded
  std::uint64_t totalMs = 0;  // Play call to the last record sent
  bool complete = false;      // the song ended within kLongestMs
};
SongCourse play_song_once(SimSonvel& simulated, const SongOptions& options,
                          const std::function<void(std::uint64_t sincePlayMs)>& afterFiring);

// "m:ss.t".
std::string minutes_seconds(std::uint64_t ms);

}  // namespace sonvel_tool
