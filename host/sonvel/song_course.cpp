/*
 * Runs a song on the simulated clock to learn how long it lasts, whether it sounds a note and when
 * its events go out. The song must be loaded before play_song_once, which steps the timers itself
 * and calls back after each firing; simulate_song uses that callback to sample the player's
 * position and tempo into a timeline.
 */
#include "sonvel/song_course.hpp"

#include "platform/sim_platform.hpp"
#include "sonvel/song_calls.hpp"

namespace sonvel_tool {
namespace {

// The status is the low byte and the velocity the third: 0x643C90 is a note-on with velocity 100.
// A note-on with velocity 0 means note-off and does not count.
bool is_note_on(const platform::sim::MidiRecord& record) {
  return record.kind == platform::sim::MidiRecord::Kind::Short &&
         (record.message & 0xF0u) == 0x90u && ((record.message >> 16) & 0x7Fu) != 0;
}

}  // namespace

SongCourse play_song_once(SimSonvel& simulated, const SongOptions& options,
                          const std::function<void(std::uint64_t sincePlayMs)>& afterFiring) {
  platform::sim::SimPlatform& sim = simulated.sim;
  midi::Sonvel& sonvel = simulated.sonvel;
  SongOptions once = options;
  // The run waits for the player to stop, so looping is turned off in a copy of the options.
  once.loop = false;
  SongCourse course;
  const std::uint64_t playMs = sim.now_ms();
  bool sent = false;
  std::uint64_t lastSentMs = 0;
  sim.stream_midi_log([&](const platform::sim::MidiRecord& record) {
    if (record.kind == platform::sim::MidiRecord::Kind::Short ||
        record.kind == platform::sim::MidiRecord::Kind::Long) {
      sent = true;
      lastSentMs = record.timeMs;
    }
    course.noteSent = course.noteSent || is_note_on(record);
  });
  // Nothing of this run is shown: the real run reports any failure.
  course.started = play_song(sonvel, once, kSongNumber, nullptr);
  // The clock runs on this thread here, so its record can be read between
  // firings; from one firing to the next is the exact course of the song.
  while (course.started && sonvel.player().load_state() != midi::Stopped &&
         sim.now_ms() - playMs < kLongestMs && sim.run_next_timer()) {
    afterFiring(sim.now_ms() - playMs);
  }
  // The callback refers to this function's locals, so it is taken off before they go.
  sim.stream_midi_log({});
  course.complete = course.started && sonvel.player().load_state() == midi::Stopped;
  if (course.complete) {
    // A finished song ends at its last message, not at the stop: Play at 500 and a last message at
    // 10500 give 10000.
    course.totalMs = sent ? lastSentMs - playMs : 0;
  } else if (course.started) {
    course.totalMs = sim.now_ms() - playMs;
  }
  return course;
}

// Needs `tempi` in time order. With a single change to 90 at 1000, 999 still gives the default and
// 1000 gives 90.
double SongTimeline::bpm_at(std::uint64_t ms) const {
  double bpm = midi::kDefaultBpm;
  for (const Tempo& change : tempi) {
    if (change.fromMs > ms) break;
    bpm = change.bpm;
  }
  return bpm;
}

std::optional<SongTimeline> simulate_song(const SongOptions& options) {
  SimSonvel simulated;
  midi::Sonvel& sonvel = simulated.sonvel;
  if (!load_song(sonvel, options, nullptr)) return std::nullopt;
  SongTimeline timeline;
  timeline.eventMs.reserve(sonvel.songs().find_song(kSongNumber)->eventCount);
  double bpm = midi::kDefaultBpm;
  const SongCourse course = play_song_once(simulated, options, [&](std::uint64_t nowMs) {
    while (timeline.eventMs.size() < sonvel.player().position) timeline.eventMs.push_back(nowMs);
    // Only differences are stored, so a song that stays at the default tempo leaves `tempi` empty.
    if (sonvel.player().currentBpm != bpm) {
      bpm = sonvel.player().currentBpm;
      timeline.tempi.push_back({nowMs, bpm});
    }
  });
  if (!course.started) return std::nullopt;
  timeline.totalMs = course.totalMs;
  sonvel.exit();
  return timeline;
}

}  // namespace sonvel_tool
