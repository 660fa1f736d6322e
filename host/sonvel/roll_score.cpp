/*
 * Plays a song on a simulated clock and turns the records sent into the figures a piano roll is
 * drawn from. RollSong::play drives the player timer by timer and hands a listener each record of
 * a firing, then one anchor tying that firing's tick to a time and a tempo. Two listeners use it:
 * a survey pass that finds the song's length, pitch range, programs and bars, and a summary pass
 * that fills pixel columns with notes, lanes and bar lines. The survey has to come first, because
 * the summary scales every time by the survey's endMs and drops what falls at or after it.
 */
#include "sonvel/roll_score.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "midi/player.hpp"
#include "platform/backends.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_course.hpp"
#include "tools/levels.hpp"

namespace sonvel_tool {
namespace {

// Zero can't mark a free key, since a note may start at 0 ms.
constexpr std::uint64_t kNotHeld = std::numeric_limits<std::uint64_t>::max();

// A known point of the song from which other ticks or times are worked out in a straight line, at
// the tempo in force from there on.
struct Anchor {
  double tick = 0;
  std::uint64_t ms = 0;
  double bpm = midi::kDefaultBpm;
};

// The tempo the clock counts with at the Play call, before any record.
double starting_bpm(const SongOptions& options) {
  return midi::effective_bpm(static_cast<double>(options.tempoOffsetBpm.value_or(0)),
                             midi::kDefaultBpm);
}

std::int32_t master_volume(const SongOptions& options) {
  return options.volumeDecibels ? tools::sonvel_master_volume(*options.volumeDecibels)
                                : midi::kDefaultMasterVolume;
}

std::int32_t master_pan(const SongOptions& options) {
  return options.panPercent ? tools::sonvel_master_pan(*options.panPercent) : 0;
}

// A note on (with a velocity) or a note off (velocity 0), with its channel.
struct NoteMessage {
  bool on = false;
  std::uint8_t channel = 0;
  std::uint8_t pitch = 0;
};
// The status sits in the low byte, then the pitch, then the velocity. 0x00403C91 is a note on for
// channel 1, pitch 60, velocity 64; with velocity 0 the same message comes back with `on` false,
// so callers treat it as a note off.
std::optional<NoteMessage> note_message(const midi::EventRecord& record) {
  if (record.kind != midi::ShortMessage) return std::nullopt;
  const std::uint32_t status = record.message & 0xF0u;
  if (status != 0x80u && status != 0x90u) return std::nullopt;
  const auto velocity = (record.message >> 16) & 0x7Fu;
  return NoteMessage{status == 0x90u && velocity > 0,
                     static_cast<std::uint8_t>(record.message & 0x0Fu),
                     static_cast<std::uint8_t>((record.message >> 8) & 0x7Fu)};
}

// 480 ticks per quarter at 120 BPM give 480 * 120 / 60000 = 0.96 ticks per ms.
double ticks_per_ms(std::uint16_t ticksPerQuarter, double bpm) {
  return static_cast<double>(ticksPerQuarter) * bpm / 60000.0;
}

// Gathers the extent of the song up to limitMs; finish() then needs the Course of the same pass.
class Surveyor final : public CourseListener {
 public:
  Surveyor(const midi::SongRecord& song, const SongOptions& options, std::uint64_t limitMs)
      : limitMs_(limitMs), ticksPerQuarter_(song.ticksPerQuarter) {
    survey_.lowBpm = survey_.highBpm = starting_bpm(options);
    programs_.fill(0);
  }

  void record(const midi::EventRecord& record, std::uint64_t ms) override {
    if (ms >= limitMs_ || record.kind != midi::ShortMessage) return;
    const std::uint32_t status = record.message & 0xF0u;
    const unsigned channel = record.message & 0x0Fu;
    // The current program is kept for each channel and listed only once a note sounds on it, so a
    // program that is set but never played stays out of the survey.
    if (status == 0xC0u)
      programs_[channel] = static_cast<std::uint8_t>((record.message >> 8) & 0x7F);
    const std::optional<NoteMessage> note = note_message(record);
    if (!note || !note->on) return;
    ChannelUse& use = survey_.channels[channel];
    ++use.notes;
    if (std::find(use.programs.begin(), use.programs.end(), programs_[channel]) ==
        use.programs.end()) {
      use.programs.push_back(programs_[channel]);
    }
    // Drum keys name sounds, not heights, so they return before the pitch range and don't stretch
    // it.
    if (channel == kDrumChannel) {
      survey_.drumKeys[note->pitch] = true;
      return;
    }
    if (!survey_.pitched) {
      survey_.lowestPitch = survey_.highestPitch = note->pitch;
      survey_.pitched = true;
    }
    survey_.lowestPitch = std::min(survey_.lowestPitch, note->pitch);
    survey_.highestPitch = std::max(survey_.highestPitch, note->pitch);
  }

  void anchor(double tick, std::uint64_t ms, double playedBpm) override {
    if (ms >= limitMs_) return;
    if (!first_) first_ = Anchor{tick, ms, playedBpm};
    last_ = Anchor{tick, ms, playedBpm};
    survey_.lowBpm = std::min(survey_.lowBpm, playedBpm);
    survey_.highBpm = std::max(survey_.highBpm, playedBpm);
  }

  RollSurvey finish(const Course& course, const Meter& meter, const SongOptions& options) {
    survey_.complete = course.complete;
    // A finished song ends one start delay after its last record, cut at the limit. Either way
    // endMs is not before last_.ms, so the unsigned subtraction below can't wrap.
    survey_.endMs =
        course.complete ? std::min(limitMs_, course.lastMs + midi::kStartDelayMs) : limitMs_;
    if (options.loop && course.complete && course.lastMs < limitMs_) {
      // The clock starts over one start delay after it sent the last record.
      survey_.loopMs = course.lastMs + midi::kStartDelayMs;
    }
    if (ticksPerQuarter_ > 0 && first_) {
      // Counts back from the first anchor to time 0 at the starting tempo: tick 960 at 1000 ms
      // with 0.96 ticks per ms gives start tick 0. The result is negative if the first record
      // comes late for its tick.
      const double startTick =
          first_->tick -
          static_cast<double>(first_->ms) * ticks_per_ms(ticksPerQuarter_, starting_bpm(options));
      const double endTick = last_.tick + static_cast<double>(survey_.endMs - last_.ms) *
                                              ticks_per_ms(ticksPerQuarter_, last_.bpm);
      survey_.hasBars = true;
      survey_.firstBar = meter.bar_at(startTick);
      survey_.lastBar = std::max(survey_.firstBar, meter.bar_at(endTick));
      survey_.signature = meter.signature_at(startTick);
    }
    return survey_;
  }

 private:
  std::uint64_t limitMs_;
  std::uint16_t ticksPerQuarter_;
  RollSurvey survey_;
  std::array<std::uint8_t, kChannels> programs_{};
  std::optional<Anchor> first_;
  Anchor last_;
};

// The first value in a column fills all four numbers; later ones change only low, high and last,
// so the fourth keeps the value the column began with. 80, 100, 90 leave low 80, high 100, last 90
// and first 80.
void update(std::vector<ColumnValues>& lane, unsigned column, float value) {
  ColumnValues& values = lane[column];
  if (!values.set) {
    values = {value, value, value, value, true};
    return;
  }
  values.low = std::min(values.low, value);
  values.high = std::max(values.high, value);
  values.last = value;
}

// Keeps references to the meter and the survey, so both must outlive it.
class Summariser final : public CourseListener {
 public:
  Summariser(const midi::SongRecord& song, const Meter& meter, const SongOptions& options,
             const RollSurvey& survey, const SummaryPlan& plan)
      : meter_(meter),
        survey_(survey),
        plan_(plan),
        ticksPerQuarter_(song.ticksPerQuarter),
        startingBpm_(starting_bpm(options)),
        masterVolume_(master_volume(options)),
        masterPan_(master_pan(options)) {
    summary_.columns = std::max(1u, plan.columns);
    // Each column owns 256 neighbouring cells: 0 to 127 for pitched notes, 128 to 255 for drum
    // keys. A cell of 0 is empty.
    summary_.cells.assign(std::size_t{summary_.columns} * 256u, 0);
    summary_.tempo.assign(summary_.columns, {});
    // Seeds column 0, so the tempo lane has a value even when the tempo never changes.
    update(summary_.tempo, 0, static_cast<float>(startingBpm_));
    lastBpm_ = startingBpm_;
    for (auto& pitches : held_) pitches.fill(kNotHeld);
  }

  void record(const midi::EventRecord& record, std::uint64_t ms) override {
    if (ms >= survey_.endMs) return;
    switch (record.kind) {
      case midi::ChannelVolume:
        lane(summary_.volume, record.volume.channel & 0x0Fu, ms,
             static_cast<float>(midi::scaled_volume(record.volume.value, masterVolume_)));
        return;
      case midi::ChannelPan:
        lane(summary_.pan, record.pan.channel & 0x0Fu, ms,
             static_cast<float>(midi::shifted_pan(record.pan.value, masterPan_)));
        return;
      default:
        break;
    }
    const std::optional<NoteMessage> note = note_message(record);
    if (!note) return;
    std::uint64_t& held = held_[note->channel][note->pitch];
    // Any message for a held key closes its box first, so a repeated note on ends the earlier
    // note: on at 100, on at 300 and off at 500 give boxes 100 to 300 and 300 to 500. A note off
    // for a free key draws nothing.
    if (held != kNotHeld) mark(note->channel, note->pitch, held, ms);
    held = note->on ? ms : kNotHeld;
  }

  void anchor(double tick, std::uint64_t ms, double playedBpm) override {
    if (ms >= survey_.endMs) return;
    if (playedBpm != lastBpm_) {
      update(summary_.tempo, column_of(ms, survey_.endMs, summary_.columns),
             static_cast<float>(playedBpm));
      lastBpm_ = playedBpm;
    }
    if (!survey_.hasBars || !plan_.lines) return;
    // An anchor's tempo applies only from its own tick, so the lines leading up to it are placed
    // from the previous anchor. The ranges leave out their end, so a line exactly on an anchor is
    // added once, by the next range.
    if (!previous_) {
      // The bars before the first record, at the tempo of the Play call.
      const Anchor first{tick, ms, startingBpm_};
      const double startTick =
          tick - static_cast<double>(ms) * ticks_per_ms(ticksPerQuarter_, startingBpm_);
      add_lines(first, startTick, tick);
    } else {
      add_lines(*previous_, previous_->tick, tick);
    }
    previous_ = Anchor{tick, ms, playedBpm};
  }

  RollSummary finish() {
    for (unsigned channel = 0; channel < kChannels; ++channel) {
      for (unsigned pitch = 0; pitch < 128; ++pitch) {
        // Notes still sounding at the end of the picture never met a note off within it, so they
        // are closed at endMs.
        if (held_[channel][pitch] != kNotHeld) {
          mark(channel, pitch, held_[channel][pitch], survey_.endMs);
        }
      }
    }
    if (previous_ && plan_.lines) {
      const double endTick = previous_->tick + static_cast<double>(survey_.endMs - previous_->ms) *
                                                   ticks_per_ms(ticksPerQuarter_, previous_->bpm);
      // The range leaves out its end; moving that to the next larger double lets in a bar line
      // that falls exactly on the last tick.
      add_lines(*previous_, previous_->tick, std::nextafter(endTick, endTick + 1));
    }
    // Moves the result out, so finish() is good for one call.
    return std::move(summary_);
  }

 private:
  void lane(std::array<std::vector<ColumnValues>, kChannels>& lanes, unsigned channel,
            std::uint64_t ms, float value) {
    std::vector<ColumnValues>& own = lanes[channel];
    // Columns are allocated at a channel's first value, so a channel that sends none keeps an
    // empty vector.
    if (own.empty()) own.assign(summary_.columns, {});
    update(own, column_of(ms, survey_.endMs, summary_.columns), value);
  }

  // A note's box in whole columns; a column's gap at the end tells a
  // repeated note from a held one.
  void mark(unsigned channel, unsigned pitch, std::uint64_t fromMs, std::uint64_t toMs) {
    const double scale = static_cast<double>(summary_.columns) /
                         static_cast<double>(std::max<std::uint64_t>(survey_.endMs, 1));
    const auto from = static_cast<std::int64_t>(std::lround(static_cast<double>(fromMs) * scale));
    const auto to = static_cast<std::int64_t>(std::lround(static_cast<double>(toMs) * scale));
    const std::int64_t span = to - from;
    // With 1200 columns over 60000 ms, a note from 1000 to 1500 ms spans columns 20 to 30 and
    // fills 20 to 28, leaving 29 as the gap. Spans of 3 or less give up no column, and a span of 0
    // still gets one.
    const std::int64_t width = span > 3 ? span - 1 : std::max<std::int64_t>(1, span);
    const unsigned row = channel == kDrumChannel ? 128 + pitch : pitch;
    // One is added so that channel 0 differs from an empty cell. Where notes overlap, the one
    // marked last wins.
    const auto value = static_cast<std::uint8_t>(channel + 1);
    const std::int64_t end = std::min<std::int64_t>(from + width, summary_.columns);
    for (std::int64_t column = std::max<std::int64_t>(from, 0); column < end; ++column) {
      summary_.cells[static_cast<std::size_t>(column) * 256u + row] = value;
    }
  }

  // The bar and beat lines in [fromTick, toTick), placed from `at`.
  void add_lines(const Anchor& at, double fromTick, double toTick) {
    const double perMs = ticks_per_ms(ticksPerQuarter_, at.bpm);
    meter_.lines(fromTick, toTick, plan_.barStride, plan_.beats,
                 [&](double tick, std::uint64_t bar, bool startsBar) {
                   // From an anchor at tick 960 and 1000 ms, with 0.96 ticks per ms, a line at
                   // tick 1920 lands at 2000 ms. A tick before the anchor gives an earlier time in
                   // the same way.
                   const double ms = static_cast<double>(at.ms) + (tick - at.tick) / perMs;
                   if (ms < 0 || ms > static_cast<double>(survey_.endMs)) return;
                   summary_.lines.push_back({ms, bar, startsBar});
                 });
  }

  const Meter& meter_;
  const RollSurvey& survey_;
  SummaryPlan plan_;
  std::uint16_t ticksPerQuarter_;
  double startingBpm_;
  std::int32_t masterVolume_;
  std::int32_t masterPan_;
  RollSummary summary_;
  double lastBpm_;
  std::array<std::array<std::uint64_t, 128>, kChannels> held_{};
  std::optional<Anchor> previous_;
};

}  // namespace

RollSong::RollSong(const SongOptions& options)
    : options_(options),
      nowhere_(platform::build_midi_sink(platform::MidiSink::Null, {})),
      services_(sim_.services_with(nowhere_.midi, nullptr)),
      sonvel_(services_) {
  // The roll draws one pass; a loop is only marked where it would start.
  options_.loop = false;
}

// Runs before the members are destroyed, so the clock and the sink still exist while the player
// shuts down.
RollSong::~RollSong() { sonvel_.exit(); }

bool RollSong::load(const tools::CommandLine& line) { return load_song(sonvel_, options_, &line); }

// Needs a successful load() first, as the lookup's result is dereferenced directly.
const midi::SongRecord& RollSong::song() const { return *sonvel_.songs().find_song(kSongNumber); }

bool RollSong::archive_opened() const { return sonvel_tool::archive_opened(sonvel_); }

std::optional<Course> RollSong::play(std::uint64_t untilMs, CourseListener& listener) {
  // The simulated clock runs on from one play to the next, so times are taken relative to this
  // call.
  const std::uint64_t playMs = sim_.now_ms();
  if (!play_song(sonvel_, options_, kSongNumber, nullptr)) return std::nullopt;
  const midi::SongRecord& played = song();
  const midi::Player& player = sonvel_.player();
  std::uint32_t sent = 0;
  double tick = 0;
  bool first = true;
  Course course;
  // The clock runs on this thread here, so its record can be read between
  // firings.
  while (player.load_state() != midi::Stopped && sim_.now_ms() - playMs < untilMs &&
         sim_.run_next_timer()) {
    // The limit is tested before a timer fires, so a firing can land at or past untilMs; the
    // listeners drop such times themselves.
    const std::uint64_t ms = sim_.now_ms() - playMs;
    const std::uint32_t position = std::min(player.position, played.eventCount);
    // A firing that sent no record gives no anchor.
    if (position <= sent) continue;
    // Event ticks are distances from the event before. From tick 960, a batch with distances 480,
    // 0, 0 starts at 1440, and that start is what the anchor ties to the clock.
    const double firstTick = tick + played.events[sent].ticks;
    for (; sent < position; ++sent) {
      tick += played.events[sent].ticks;
      listener.record(played.events[sent], ms);
    }
    // Play counts the song's time from the end of its device reset; the
    // first record goes out a start delay after that.
    const std::uint64_t anchorMs =
        first ? ms - std::min<std::uint64_t>(ms, midi::kStartDelayMs) : ms;
    // Called after the batch's records, with the tempo the player holds once the firing is over.
    listener.anchor(firstTick, anchorMs,
                    midi::effective_bpm(player.tempoOffset.load(), player.currentBpm));
    first = false;
    course.lastMs = ms;
  }
  course.complete = player.load_state() == midi::Stopped;
  // A pass cut short leaves the player running, and the same object may be played again.
  if (!course.complete) sonvel_.stop(0);
  return course;
}

std::uint64_t RollSurvey::notes() const {
  std::uint64_t count = 0;
  for (const ChannelUse& use : channels) count += use.notes;
  return count;
}

std::optional<RollSurvey> survey_song(RollSong& song, const Meter& meter,
                                      const SongOptions& options,
                                      std::optional<std::uint64_t> untilMs,
                                      std::uint64_t endlessMs) {
  Surveyor whole(song.song(), options, untilMs.value_or(kLongestMs));
  const std::optional<Course> course = song.play(untilMs.value_or(kLongestMs), whole);
  if (!course) return std::nullopt;
  // With a limit given by the caller, an unfinished song is accepted as it stands; only without
  // one does the shorter second pass follow, with a fresh Surveyor so that nothing from beyond
  // endlessMs is kept.
  if (course->complete || untilMs) return whole.finish(*course, meter, options);
  // A song that never ends is drawn over its beginning.
  Surveyor beginning(song.song(), options, endlessMs);
  const std::optional<Course> shorter = song.play(endlessMs, beginning);
  if (!shorter) return std::nullopt;
  return beginning.finish(*shorter, meter, options);
}

RollSummary summarise_song(RollSong& song, const Meter& meter, const SongOptions& options,
                           const RollSurvey& survey, const SummaryPlan& plan) {
  Summariser summariser(song.song(), meter, options, survey, plan);
  song.play(survey.endMs + 1, summariser);
  return summariser.finish();
}

// Rounds to the nearest column, then clamps: with 1200 columns over 60000 ms, 30010 ms gives
// column 600, and 59990 ms rounds to 1200 and is held at 1199. `columns` must be at least 1,
// because columns - 1 is unsigned.
unsigned column_of(std::uint64_t ms, std::uint64_t endMs, unsigned columns) {
  const double at =
      static_cast<double>(ms) * columns / static_cast<double>(std::max<std::uint64_t>(endMs, 1));
  return static_cast<unsigned>(std::clamp<double>(std::round(at), 0, columns - 1));
}

}  // namespace sonvel_tool
