/*
 * Loads song 1 into a SONVEL instance and plays it, or works out beforehand how it will run.
 * start_song chains load_song, which has to open the device first, and play_song. simulate_song
 * takes the same two steps on a SimSonvel of its own: play_song_once drives the simulated timers
 * one by one, and its callback reads the player after each to fill the time line. A null
 * CommandLine silences the shared steps, so the simulation can fail without printing.
 */
#include "sonvel/song_run.hpp"

#include <cstdio>
#include <string_view>

#include "platform/sim_platform.hpp"
#include "sonvel/smf_problem.hpp"
#include "tools/common_options.hpp"
#include "tools/levels.hpp"
#include "tools/load_source.hpp"
#include "tools/standard_input.hpp"

namespace sonvel_tool {
namespace {

// A Standard MIDI File is read whole only to say why it was refused.
constexpr std::uint64_t kMaxSongBytes = 256u << 20;

void report(const tools::CommandLine* line, const std::vector<std::string>& reasons) {
  if (line == nullptr) return;
  for (const std::string& reason : reasons) line->failure(reason);
}

}  // namespace

void add_song_options(tools::CommandLine& line, SongOptions& options) {
  line.flag('l', "loop", "play the song in a loop", &options.loop);
  line.integer(0, "tempo", "BPM", "beats per minute added to the song's tempo (may be negative)",
               -10000, 10000, &options.tempoOffsetBpm);
  tools::add_level_options(line, &options.volumeDecibels, &options.panPercent);
  line.integer(0, "resolution", "MS", "the timer resolution in milliseconds (default 1)", 0, 1000,
               &options.resolutionMs);
  tools::add_archive_option(line, &options.locator);
}

void add_sound_font_option(tools::CommandLine& line, SongOptions& options) {
  line.path(0, "soundfont", "PATH",
            "the synth's sound font (default: the system's General MIDI one)", &options.soundFont);
}

// The result code alone does not say what is wrong with the file, so a readable origin is read
// again and its bytes are examined along with the code. If that read fails, `content` holds
// whatever read_origin left in it; if the origin is not readable, it stays empty.
std::vector<std::string> load_failure(const midi::Sonvel& sonvel, const SongOptions& options,
                                      std::int32_t result) {
  const tools::FileOrigin origin =
      tools::find_origin(options.file, options.locator, sonvel.archive().state().isOpen == 1);
  std::string content;
  if (origin.readable()) {
    std::vector<unsigned char> bytes;
    if (tools::read_origin(origin, kMaxSongBytes, bytes, &content)) {
      content = smf_problem(bytes, result);
    }
  }
  return tools::load_failure(origin, content);
}

void warn_about_archive(const midi::Sonvel& sonvel, const SongOptions& options,
                        const tools::CommandLine& line) {
  // Nothing to tell when no locator was asked for or when its archive did open.
  if (options.locator.empty() || sonvel.archive().state().isOpen == 1) return;
  line.warn(tools::archive_notice(
      tools::find_origin(options.file, options.locator, /*archiveOpened=*/false)));
}

bool load_song(midi::Sonvel& sonvel, const SongOptions& options, const tools::CommandLine* line) {
  // Init comes before Load, and any result but SONVEL_INIT_OPENED ends the attempt here.
  if (sonvel.init() != SONVEL_INIT_OPENED) {
    if (line != nullptr) line->failure("the MIDI device did not open");
    return false;
  }
  // The loader may cut the locator at its comma, so it gets a text of its own.
  std::vector<char> locator(options.locator.begin(), options.locator.end());
  // The vector holds only the characters, so the terminator is added by hand. An empty locator
  // thus becomes a single NUL and data() still points at a valid empty string.
  locator.push_back('\0');
  const std::int32_t loaded =
      sonvel.load(tools::path_to_load(options.file).c_str(), kSongNumber, locator.data());
  if (loaded != 0) {
    if (line != nullptr) report(line, load_failure(sonvel, options, loaded));
    return false;
  }
  if (line != nullptr) warn_about_archive(sonvel, options, *line);
  return true;
}

bool play_song(midi::Sonvel& sonvel, const SongOptions& options, std::int32_t song,
               const tools::CommandLine* line) {
  // Levels and tempo are set ahead of Play, and an option left out makes no call, so the instance
  // keeps the value it has.
  if (options.volumeDecibels) sonvel.volume(tools::sonvel_master_volume(*options.volumeDecibels));
  if (options.panPercent) sonvel.pan(tools::sonvel_master_pan(*options.panPercent));
  if (options.tempoOffsetBpm) sonvel.tempo(static_cast<std::int32_t>(*options.tempoOffsetBpm));
  const auto resolution = static_cast<std::int32_t>(options.resolutionMs.value_or(1));
  if (const std::int32_t played = sonvel.play(song, options.loop ? 1 : 0, resolution);
      played != 0) {
    if (line != nullptr) line->failure("Play failed with " + std::to_string(played));
    return false;
  }
  return true;
}

bool start_song(midi::Sonvel& sonvel, const SongOptions& options, const tools::CommandLine* line) {
  // The && keeps Play from being called after a failed load, and the step that failed has already
  // told its reason.
  return load_song(sonvel, options, line) && play_song(sonvel, options, kSongNumber, line);
}

// Relies on `tempi` being in rising order of time, as simulate_song appends them, and stops at the
// first change later than `ms`. With changes at 1000 ms to 90 and at 5000 ms to 140, 500 gives the
// default, 3000 gives 90 and 5000 already gives 140.
double SongTimeline::bpm_at(std::uint64_t ms) const {
  double bpm = midi::kDefaultBpm;
  for (const Tempo& change : tempi) {
    if (change.fromMs > ms) break;
    bpm = change.bpm;
  }
  return bpm;
}

SongCourse play_song_once(SimSonvel& simulated, const SongOptions& options,
                          const std::function<void(std::uint64_t sincePlayMs)>& afterFiring) {
  platform::sim::SimPlatform& sim = simulated.sim;
  midi::Sonvel& sonvel = simulated.sonvel;
  SongOptions once = options;
  // The firing loop below waits for Stopped, so looping is turned off, on a copy that leaves the
  // caller's options alone.
  once.loop = false;
  SongCourse course;
  // The clock need not stand at 0 here, so every time handed out is taken relative to this moment.
  const std::uint64_t playMs = sim.now_ms();
  bool sent = false;
  std::uint64_t lastSentMs = 0;
  // Installed before Play so that records sent during the Play call itself count too. Only Short
  // and Long records move the end of the song; other kinds pass unnoticed.
  sim.stream_midi_log([&](const platform::sim::MidiRecord& record) {
    if (record.kind == platform::sim::MidiRecord::Kind::Short ||
        record.kind == platform::sim::MidiRecord::Kind::Long) {
      sent = true;
      lastSentMs = record.timeMs;
    }
  });
  // Nothing of this run is shown: the real run reports any failure.
  course.started = play_song(sonvel, once, kSongNumber, nullptr);
  // The clock runs on this thread here, so its record can be read between
  // firings; from one firing to the next is the exact course of the song.
  while (course.started && sonvel.player().load_state() != midi::Stopped &&
         sim.now_ms() - playMs < kLongestMs && sim.run_next_timer()) {
    afterFiring(sim.now_ms() - playMs);
  }
  // The callback holds references to locals of this function, so it has to be taken off before
  // they go out of scope.
  sim.stream_midi_log({});
  course.complete = course.started && sonvel.player().load_state() == midi::Stopped;
  if (course.complete) {
    // With no record sent lastSentMs is still 0, and subtracting a later playMs would wrap round
    // to a huge unsigned number.
    course.totalMs = sent ? lastSentMs - playMs : 0;
  } else if (course.started) {
    // A song that did not reach Stopped gets the virtual time the clock ran instead, whether the
    // day's limit or a lack of timers ended the loop.
    course.totalMs = sim.now_ms() - playMs;
  }
  return course;
}

std::optional<SongTimeline> simulate_song(const SongOptions& options) {
  SimSonvel simulated;
  midi::Sonvel& sonvel = simulated.sonvel;
  if (!load_song(sonvel, options, nullptr)) return std::nullopt;
  SongTimeline timeline;
  timeline.eventMs.reserve(sonvel.songs().find_song(kSongNumber)->eventCount);
  double bpm = midi::kDefaultBpm;
  // One firing can move the player past several records, and each gets that firing's time: a
  // position going from 3 to 6 at 480 ms adds 480 three times. Records passed within the Play call
  // get the time of the first firing. Index i in eventMs therefore belongs to record i.
  const SongCourse course = play_song_once(simulated, options, [&](std::uint64_t nowMs) {
    while (timeline.eventMs.size() < sonvel.player().position) timeline.eventMs.push_back(nowMs);
    // Only a change from the last tempo seen is stored. A song that stays at the default leaves
    // `tempi` empty, and bpm_at then answers with that default.
    if (sonvel.player().currentBpm != bpm) {
      bpm = sonvel.player().currentBpm;
      timeline.tempi.push_back({nowMs, bpm});
    }
  });
  if (!course.started) return std::nullopt;
  timeline.totalMs = course.totalMs;
  timeline.complete = course.complete;
  sonvel.exit();
  return timeline;
}

// Each part is cut, not rounded: 83456 ms is 1 minute, 83 % 60 = 23 seconds and 834 % 10 = 4
// tenths, so "1:23.4". The longest 64-bit value fits the buffer with room to spare.
std::string minutes_seconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms / 100 % 10));
  return text;
}

}  // namespace sonvel_tool
