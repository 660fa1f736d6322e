#pragma once
// What a piano roll draws of a song: its merged event list placed in time as
// the clock sends it (from the Play call), with the controller values the
// clock sends for channel volume and pan, and its bars from the tempo map and
// the time signatures. Nothing is kept per note or per event: a first pass
// surveys the song (its length, channels, programs, pitches, drums, tempi),
// and a second gathers it at the picture's resolution, so memory and the
// picture's size follow the picture and not the song.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/backends.hpp"
#include "platform/services.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel/roll_meter.hpp"
#include "sonvel/song_options.hpp"
#include "tools/command_line.hpp"

namespace sonvel_tool {

inline constexpr unsigned kChannels = 16;
inline constexpr unsigned kDrumChannel = 9;  // channel 10

// The song's records as the clock sends them, handed over a firing at a time.
class CourseListener {
 public:
  // A record going out at `ms` from the Play call.
  virtual void record(const midi::EventRecord& record, std::uint64_t ms) = 0;
  // After a firing that sent records: where the song's ticks stood at `ms`,
  // and the tempo the clock counts with from there on.
  virtual void anchor(double tick, std::uint64_t ms, double playedBpm) = 0;

 protected:
  ~CourseListener() = default;
};

struct Course {
  std::uint64_t lastMs = 0;  // the last record sent
  bool complete = false;     // the song ended before the limit
};

// The song loaded once into a plug-in instance of the roll's own, on the
// simulated clock, its MIDI going nowhere: the picture reads the records as
// the clock sends them.
class RollSong {
 public:
  explicit RollSong(const SongOptions& options);
  ~RollSong();
  RollSong(const RollSong&) = delete;
  RollSong& operator=(const RollSong&) = delete;

  // Init and Load; false with the reason told on `line`.
  bool load(const tools::CommandLine& line);
  const midi::SongRecord& song() const;
  bool archive_opened() const;
  // Plays the song once from a Play call until it ends or `untilMs` has
  // passed; false when Play fails.
  std::optional<Course> play(std::uint64_t untilMs, CourseListener& listener);

 private:
  SongOptions options_;
  platform::sim::SimPlatform sim_;
  platform::BuiltMidiSink nowhere_;
  platform::Services services_;
  midi::Sonvel sonvel_;
};

struct ChannelUse {
  std::uint64_t notes = 0;
  std::vector<std::uint8_t> programs;  // at its notes, in the order first heard
};

// The first pass: what the picture holds.
struct RollSurvey {
  std::uint64_t endMs = 0;  // the right edge
  bool complete = false;
  std::optional<std::uint64_t> loopMs;  // where a looping song starts over
  std::array<ChannelUse, kChannels> channels{};
  std::array<bool, 128> drumKeys{};
  bool pitched = false;  // any note on a channel other than 10
  std::uint8_t lowestPitch = 60;
  std::uint8_t highestPitch = 72;
  double lowBpm = 0;  // the tempo the clock plays, with the offset
  double highBpm = 0;
  // Bars: none for a song in SMPTE time.
  bool hasBars = false;
  std::uint64_t firstBar = 1;  // the bar at the left edge
  std::uint64_t lastBar = 1;   // the bar at the right edge
  unsigned beatsPerBar = 4;    // at the left edge, for the title
  TimeSignature signature;     // at the left edge

  std::uint64_t notes() const;
};

// `untilMs` is the roll's limit; without one the song is drawn to its end,
// or over `endlessMs` when it never ends.
std::optional<RollSurvey> survey_song(RollSong& song, const Meter& meter,
                                      const SongOptions& options,
                                      std::optional<std::uint64_t> untilMs,
                                      std::uint64_t endlessMs);

// One column's values of a lane line: the first, lowest, highest and last
// value sent in it.
struct ColumnValues {
  float first = 0, low = 0, high = 0, last = 0;
  bool set = false;
};

struct GridLine {
  double ms = 0;
  std::uint64_t bar = 0;
  bool startsBar = false;
};

// The second pass, at the picture's resolution.
struct RollSummary {
  unsigned columns = 0;
  // columns x 256 cells: rows 0..127 the pitches of channels 1-9 and 11-16,
  // 128..255 the drum keys of channel 10; each 0, or 1 + the channel whose
  // note covers it (the one that ended there last).
  std::vector<std::uint8_t> cells;
  std::vector<ColumnValues> tempo;                          // columns
  std::array<std::vector<ColumnValues>, kChannels> volume;  // columns each, or empty
  std::array<std::vector<ColumnValues>, kChannels> pan;
  std::vector<GridLine> lines;  // bar starts and beats, in time order

  std::uint8_t cell(unsigned column, unsigned row) const { return cells[column * 256u + row]; }
};

struct SummaryPlan {
  unsigned columns = 1;
  bool lines = false;           // bar and beat lines
  std::uint64_t barStride = 1;  // every how many bars a line is drawn
  bool beats = false;
};

RollSummary summarise_song(RollSong& song, const Meter& meter, const SongOptions& options,
                           const RollSurvey& survey, const SummaryPlan& plan);

// The column of a time, 0..columns-1, as the picture places it.
unsigned column_of(std::uint64_t ms, std::uint64_t endMs, unsigned columns);

}  // namespace sonvel_tool
