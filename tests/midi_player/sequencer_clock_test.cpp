#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "player_fixture.hpp"

namespace {

using namespace player_test;
using platform::sim::Call;
using Shorts = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

std::vector<midi::EventRecord> three_notes() {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(60)));
  events.push_back(short_event(480, note(62)));
  events.push_back(short_event(480, note(64)));
  return events;
}

class ClockTest : public PlayerTest {};

TEST_F(ClockTest, QuarterNotesAt120BpmComeEvery500Ms) {
  songs.add(1, three_notes());
  const std::uint64_t t = init_and_play();
  sim.advance(5000);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(60)}, {t + 500, note(62)}, {t + 1000, note(64)}}));
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_EQ(sim.pending_timers(), 0u);
}

TEST_F(ClockTest, LoopStartsOver10MsAfterTheLastRecordKeepingTheDueTime) {
  songs.add(1, three_notes());
  const std::uint64_t t = init_and_play(1);
  sim.advance(1600);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(60)},
                              {t + 500, note(62)},
                              {t + 1000, note(64)},
                              {t + 1010, note(60)},
                              {t + 1500, note(62)}}));
  EXPECT_EQ(player.load_state(), midi::Playing);
  EXPECT_EQ(player.stop(0), 0);
}

TEST_F(ClockTest, TempoOffsetOf60Gives333MsPerQuarter) {
  songs.add(1, three_notes());
  EXPECT_EQ(player.tempo(60), 0);
  const std::uint64_t t = init_and_play();
  EXPECT_EQ(player.tempo(60), 0);
  sim.advance(2000);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(60)}, {t + 333, note(62)}, {t + 666, note(64)}}));
}

TEST_F(ClockTest, EachIncrementIsRoundedOnItsOwn) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(0)));
  for (std::uint8_t i = 1; i <= 96; ++i) events.push_back(short_event(1, note(i)));
  songs.add(1, std::move(events), 96);
  const std::uint64_t t = init_and_play();
  sim.advance(2000);
  const Shorts sent = shorts();
  ASSERT_EQ(sent.size(), 97u);
  // 5.208 ms each, rounded down to 5: 480 ms in all, not 500.
  EXPECT_EQ(sent.back(), (std::pair<std::uint64_t, std::uint32_t>{t + 480, note(96)}));
  for (std::size_t i = 3; i < sent.size(); ++i) EXPECT_EQ(sent[i].first, t + 5 * i);
  // Records already due at the first firing go out together with the first.
  EXPECT_EQ(sent[1].first, t + 10);
  EXPECT_EQ(sent[2].first, t + 10);
}

TEST_F(ClockTest, RecordsDueWithinTheResolutionGoOutEarlyInTheSameFiring) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(1)));
  events.push_back(short_event(480, note(2)));  // 500 ms
  events.push_back(short_event(19, note(3)));   // 20 ms later: within 20
  events.push_back(short_event(0, note(4)));
  events.push_back(short_event(20, note(5)));  // 21 ms later: beyond 20
  songs.add(1, std::move(events));
  const std::uint64_t t = init_and_play(0, 20);
  sim.advance(2000);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(1)},
                              {t + 500, note(2)},
                              {t + 500, note(3)},
                              {t + 500, note(4)},
                              {t + 541, note(5)}}));
}

TEST_F(ClockTest, ASongThatBeginsWithARestStartsWithItsFirstRecord) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(4800, note(1)));
  events.push_back(short_event(480, note(2)));
  songs.add(1, std::move(events));
  const std::uint64_t t = init_and_play();
  sim.advance(2000);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(1)}, {t + 500, note(2)}}));
}

TEST_F(ClockTest, TempoRecordsChangeTheTempoOfTheRecordsAfterThem) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(1)));
  events.push_back(tempo_event(480, 60.0));  // its own 480 ticks still at 120
  events.push_back(short_event(480, note(2)));
  songs.add(1, std::move(events));
  const std::uint64_t t = init_and_play(1);
  sim.advance(3505);
  // A loop keeps the tempo that the end of the song left: the tempo record
  // comes 1000 ms after the restart, not 500.
  EXPECT_EQ(
      shorts(),
      (Shorts{{t + 10, note(1)}, {t + 1500, note(2)}, {t + 1510, note(1)}, {t + 3500, note(2)}}));
  // A new Play starts at 120 again.
  ASSERT_EQ(player.play(1, 0, 1), 0);
  sim.clear_midi_log();
  const std::uint64_t again = sim.now_ms();
  sim.advance(3000);
  EXPECT_EQ(shorts(), (Shorts{{again + 10, note(1)}, {again + 1500, note(2)}}));
}

TEST_F(ClockTest, ALateFiringCatchesUpAndTheDueTimesStand) {
  // A timer that fires its third one-shot 50 ms late.
  class LateTimer final : public platform::MultimediaTimer {
   public:
    explicit LateTimer(platform::MultimediaTimer& inner) : inner_(inner) {}
    platform::MMRESULT timeGetDevCaps(platform::TIMECAPS* caps, platform::UINT size) override {
      return inner_.timeGetDevCaps(caps, size);
    }
    platform::MMRESULT timeBeginPeriod(platform::UINT ms) override {
      return inner_.timeBeginPeriod(ms);
    }
    platform::MMRESULT timeEndPeriod(platform::UINT ms) override {
      return inner_.timeEndPeriod(ms);
    }
    platform::UINT timeSetEvent(platform::UINT delay, platform::UINT resolution,
                                platform::LPTIMECALLBACK callback, platform::DWORD_PTR user,
                                platform::UINT type) override {
      return inner_.timeSetEvent(++armed_ == 3 ? delay + 50 : delay, resolution, callback, user,
                                 type);
    }
    platform::DWORD timeGetTime() override { return inner_.timeGetTime(); }

   private:
    platform::MultimediaTimer& inner_;
    int armed_ = 0;
  };
  LateTimer late(sim.timer());
  midi::Player latePlayer({sim.midi(), late, sim.kernel(), sim.sound()}, songs);

  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(1)));
  for (std::uint8_t i = 2; i <= 6; ++i) events.push_back(short_event(48, note(i)));  // 50 ms
  songs.add(1, std::move(events));
  ASSERT_EQ(init_then_load(latePlayer, songs), SONVEL_INIT_OPENED);
  ASSERT_EQ(latePlayer.play(1, 0, 1), 0);
  sim.clear_midi_log();
  const std::uint64_t t = sim.now_ms();
  sim.advance(1000);
  // Arms: start, note 2 at t+50, note 3 at t+100 (late, t+150): notes 3 and 4
  // go out together, then note 5 keeps its t+200.
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(1)},
                              {t + 50, note(2)},
                              {t + 150, note(3)},
                              {t + 150, note(4)},
                              {t + 200, note(5)},
                              {t + 250, note(6)}}));
}

TEST_F(ClockTest, ControllerRecordsAreScaledByMasterVolumeAndPan) {
  struct Case {
    midi::EventRecord (*make)();
    std::int32_t masterVolume;
    std::int32_t masterPan;
    std::uint32_t sent;
    int channel;
    std::int32_t tableValue;
    bool isVolume;
  };
  const Case cases[] = {
      {[] { return volume_event(0, 100, 3); }, 64, 0, 0x3207B3u, 3, 100, true},
      {[] { return volume_event(0, 127, 5); }, 127, 0, 0x7E07B5u, 5, 127, true},
      {[] { return pan_event(0, 64, 2); }, 128, -100, 0x000AB2u, 2, 64, false},
      {[] { return pan_event(0, 64, 2); }, 128, 100, 0x7F0AB2u, 2, 64, false},
      {[] { return pan_event(0, 20, 9); }, 128, 30, 0x320AB9u, 9, 20, false},
  };
  for (const Case& c : cases) {
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    std::vector<midi::EventRecord> events;
    events.push_back(c.make());
    table.add(1, std::move(events));
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    ASSERT_EQ(p.volume(c.masterVolume), 0);
    ASSERT_EQ(p.pan(c.masterPan), 0);
    ASSERT_EQ(p.play(1, 0, 1), 0);
    fresh.clear_midi_log();
    fresh.advance(100);
    const Shorts sent = shorts_since(fresh.midi_log(), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, c.sent);
    if (c.isVolume) {
      EXPECT_EQ(p.output.channel_volume(c.channel), c.tableValue);
    } else {
      EXPECT_EQ(p.output.channel_pan(c.channel), c.tableValue);
    }
  }
}

TEST_F(ClockTest, ExclusiveRecordsGoThroughTheBufferAndOversizedOnesAreSkipped) {
  std::vector<midi::EventRecord> events;
  events.push_back(sysex_event(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  events.push_back(sysex_event(0, std::vector<std::uint8_t>(64513, 0x11)));
  events.push_back(sysex_event(0, std::vector<std::uint8_t>(64512, 0x22)));
  events.push_back(short_event(0, note(1)));
  songs.add(1, std::move(events));
  init_and_play();
  sim.advance(100);
  const auto& log = sim.midi_log();
  std::vector<std::size_t> lengths;
  for (const auto& record : log) {
    if (record.kind == platform::sim::MidiRecord::Kind::Long)
      lengths.push_back(record.bytes.size());
  }
  EXPECT_EQ(lengths, (std::vector<std::size_t>{6, 64512}));
  EXPECT_EQ(shorts().size(), 1u);
}

TEST_F(ClockTest, ASongWithNoRecords) {
  songs.add(1, {});
  init_and_play(0);
  sim.advance(10);
  EXPECT_EQ(player.load_state(), midi::Stopped);

  ASSERT_EQ(player.play(1, 1, 1), 0);
  sim.clear_midi_log();
  sim.advance(100);
  EXPECT_EQ(player.load_state(), midi::Playing);
  EXPECT_EQ(sim.midi_log().size(), 0u);
  EXPECT_EQ(sim.pending_timers(), 1u);
}

TEST_F(ClockTest, AFiringThatFindsStoppingSendsNothingAndLeavesStopped) {
  songs.add(1, three_notes());
  init_and_play();
  player.state.store(midi::Stopping);
  sim.advance(2000);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_TRUE(shorts().empty());
  EXPECT_EQ(sim.pending_timers(), 0u);
}

TEST_F(ClockTest, AClockThatCannotRearmStops) {
  songs.add(1, three_notes());
  init_and_play();
  sim.faults().fail_nth(Call::timeSetEvent, 1);
  sim.advance(2000);
  EXPECT_EQ(shorts().size(), 1u);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  // The period left begun is ended by the next Stop.
  EXPECT_EQ(sim.active_periods(), 1);
  EXPECT_EQ(player.stop(0), 0);
  EXPECT_EQ(sim.active_periods(), 0);
}

TEST_F(ClockTest, ALoopThatCannotRearmStops) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(1)));
  songs.add(1, std::move(events));
  init_and_play(1);
  sim.faults().fail_nth(Call::timeSetEvent, 1);
  sim.advance(100);
  EXPECT_EQ(shorts().size(), 1u);
  EXPECT_EQ(player.load_state(), midi::Stopped);
}

TEST_F(ClockTest, TimesThatFallOutsideTheTempoArithmetic) {
  // A tempo that has stopped or runs backwards plays at 1 bpm: 480 ticks at
  // 480 per quarter take a minute, and the clock wakes at least every second.
  for (std::int32_t offset : {-120, -500}) {
    SCOPED_TRACE(offset);
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    table.add(1, three_notes());
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    ASSERT_EQ(p.play(1, 0, 1), 0);
    ASSERT_EQ(p.tempo(offset), 0);
    fresh.clear_midi_log();
    const std::uint64_t t = fresh.now_ms();
    fresh.advance(59000);
    EXPECT_EQ(shorts_since(fresh.midi_log(), 0).size(), 1u);
    fresh.advance(1000);
    const Shorts sent = shorts_since(fresh.midi_log(), 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, t + 60000);
    // Stopping during the long wait returns within a second of virtual time.
    const std::uint64_t before = fresh.now_ms();
    EXPECT_EQ(p.stop(0), 0);
    EXPECT_LE(fresh.now_ms() - before, 1000u + 125u);
  }
}

TEST_F(ClockTest, AnIncrementBeyondThirtyOneBitsIsHeldAtTheLongestWait) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(1)));
  events.push_back(short_event(0xFFFFFFFFu, note(2)));
  songs.add(1, std::move(events), 1);
  init_and_play();
  sim.advance(5000);
  EXPECT_EQ(shorts().size(), 1u);
  EXPECT_EQ(player.load_state(), midi::Playing);
  EXPECT_EQ(player.dueTime - static_cast<std::uint32_t>(sim.now_ms() - 5000), 2147483647u);
  EXPECT_EQ(player.stop(0), 0);
}

TEST_F(ClockTest, SmpteSongsPlayAtTheirFrameRate) {
  struct Case {
    std::uint8_t fps;
    std::uint8_t ticksPerFrame;
    std::uint32_t ticks;
    std::uint64_t ms;
  };
  // 25 x 40 ticks a second: 1000 ticks are one second; 29 means 29.97.
  for (const Case& c :
       {Case{25, 40, 1000, 1000}, Case{30, 80, 240, 100}, Case{29, 100, 2997, 1000}}) {
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    std::vector<midi::EventRecord> events;
    events.push_back(short_event(0, note(1)));
    events.push_back(tempo_event(0, 60.0));  // does not apply to frame time
    events.push_back(short_event(c.ticks, note(2)));
    TestSong& song = table.add(1, std::move(events), 0);
    song.smpteFps = c.fps;
    song.ticksPerFrame = c.ticksPerFrame;
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    ASSERT_EQ(p.play(1, 0, 1), 0);
    fresh.clear_midi_log();
    const std::uint64_t t = fresh.now_ms();
    fresh.advance(3000);
    const Shorts sent = shorts_since(fresh.midi_log(), 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].first, t + c.ms);
  }
}

// At 500 ticks per quarter and 120 bpm one tick is one millisecond.
constexpr std::uint16_t kTicksPerQuarterAtOneMs = 500;

// A platform, song table and player of a test's own, with song 1 made of notes
// 1, 2, ... whose ticks since the note before are `rests`, the first at 0.
struct OwnPlayer {
  explicit OwnPlayer(std::vector<std::uint32_t> rests, std::uint16_t ticksPerQuarter,
                     std::uint64_t startMs = 0)
      : sim(startMs) {
    std::vector<midi::EventRecord> events;
    events.push_back(short_event(0, note(1)));
    for (std::size_t i = 0; i < rests.size(); ++i) {
      events.push_back(short_event(rests[i], note(static_cast<std::uint8_t>(i + 2))));
    }
    table.add(1, std::move(events), ticksPerQuarter);
    EXPECT_EQ(init_then_load(player, table), SONVEL_INIT_OPENED);
  }
  // Play of song 1; the time Play returned at, with the MIDI record cleared.
  std::uint64_t play(std::uint8_t resolution) {
    EXPECT_EQ(player.play(1, 0, resolution), 0);
    sim.clear_midi_log();
    return sim.now_ms();
  }
  Shorts notes() const {
    Shorts sent;
    for (const auto& s : shorts_since(sim.midi_log(), 0)) {
      if ((s.second & 0xF0u) == 0x90u) sent.push_back(s);
    }
    return sent;
  }
  platform::sim::SimPlatform sim;
  TestSongs table;
  midi::Player player{sim.services(), table};
};

TEST_F(ClockTest, LongRestsAreArmedInSlicesThatNeverSendEarly) {
  struct Case {
    std::uint32_t rest1;
    std::uint32_t rest2;
    std::uint8_t resolution;
    std::uint64_t second;  // after Play
    std::uint64_t third;
  };
  // A record goes early only when its wait, worked out after the record before
  // it went out, is within the resolution; a slice ending near the due time
  // must not add another chance to go early.
  const Case cases[] = {
      {1015, 500, 10, 1015, 1515},  // the slice ends 5 ms before the due time
      {1020, 500, 10, 1020, 1520},  // ... and exactly the resolution before it
      {2015, 1008, 10, 2015, 3023}, {1005, 1009, 10, 1005, 2014},
      {1005, 8, 10, 1005, 1005},  // the third is due within the resolution
      {20, 5000, 10, 10, 5020},   // so is the second at the first firing
      {4990, 2, 1, 4990, 4992},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest1);
    OwnPlayer own({c.rest1, c.rest2}, kTicksPerQuarterAtOneMs);
    const std::uint64_t t = own.play(c.resolution);
    own.sim.advance(10000);
    EXPECT_EQ(own.notes(),
              (Shorts{{t + 10, note(1)}, {t + c.second, note(2)}, {t + c.third, note(3)}}));
  }
}

TEST_F(ClockTest, AResumeInsideALongRestKeepsTheDueTimeShiftedByThePause) {
  struct Pause {
    std::uint64_t at;  // after Play
    std::uint64_t resumeAt;
  };
  const std::vector<Pause> plans[] = {
      {{2000, 3010}},
      {{2000, 9000}},              // the pause outlasts the rest
      {{500, 700}, {3300, 3400}},  // two pauses in one rest
      {{4500, 4600}},              // inside the last slice: the pause waits for the due time
  };
  for (const std::vector<Pause>& plan : plans) {
    SCOPED_TRACE(plan.front().at);
    OwnPlayer own({5000, 500}, kTicksPerQuarterAtOneMs);
    const std::uint64_t t = own.play(10);
    std::uint64_t paused = 0;
    std::uint64_t lastResume = 0;
    for (const Pause& pause : plan) {
      own.sim.advance(t + pause.at - own.sim.now_ms());
      ASSERT_EQ(own.player.pause(1), 0);
      // The hand-shake waits at most one slice, never the whole rest.
      EXPECT_LE(own.sim.now_ms() - (t + pause.at), 1000u);
      const std::uint64_t pausedAt = own.sim.now_ms();
      own.sim.advance(t + pause.resumeAt - pausedAt);
      paused += own.sim.now_ms() - pausedAt;
      lastResume = own.sim.now_ms();
      ASSERT_EQ(own.player.pause(-1), 0);
    }
    own.sim.advance(20000);
    // A record already due at the resume goes out at the first firing after it.
    const std::uint64_t second = std::max(t + 5000 + paused, lastResume + 10);
    EXPECT_EQ(own.notes(),
              (Shorts{{t + 10, note(1)}, {second, note(2)}, {t + 5500 + paused, note(3)}}));
  }
}

TEST_F(ClockTest, DueTimesAndAPauseRunOnAcrossTheWrapOfTheMillisecondCount) {
  // The 32-bit count wraps 1700 ms after Play, between a pause and its resume.
  OwnPlayer own({480, 1920, 480}, 480, 0x100000000ull - 1825);
  const std::uint64_t t = own.play(1);
  ASSERT_EQ(t, 0x100000000ull - 1700);
  own.sim.advance(1000);
  ASSERT_EQ(own.player.pause(1), 0);
  const std::uint64_t pausedAt = own.sim.now_ms();
  ASSERT_LT(pausedAt, 0x100000000ull);
  own.sim.advance(t + 1900 - pausedAt);
  ASSERT_GT(own.sim.now_ms(), 0x100000000ull);
  ASSERT_EQ(own.player.pause(-1), 0);
  const std::uint64_t paused = own.sim.now_ms() - pausedAt;
  own.sim.advance(5000);
  EXPECT_EQ(own.notes(), (Shorts{{t + 10, note(1)},
                                 {t + 500, note(2)},
                                 {t + 2500 + paused, note(3)},
                                 {t + 3000 + paused, note(4)}}));
  EXPECT_EQ(own.player.load_state(), midi::Stopped);
}

TEST_F(ClockTest, ALoopKeepsTheChannelTablesThatTheSongsEndLeft) {
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, note(1)));
  events.push_back(short_event(480, note(2)));
  events.push_back(volume_event(0, 50, 3));
  events.push_back(pan_event(0, 20, 3));
  songs.add(1, std::move(events));
  const std::uint64_t t = init_and_play(1);
  sim.advance(700);  // the loop started over at t+510
  ASSERT_EQ(shorts().size(), 5u);
  EXPECT_EQ(shorts()[4], (std::pair<std::uint64_t, std::uint32_t>{t + 510, note(1)}));
  sim.clear_midi_log();
  // Master volume and pan go out over the tables as the song's end left them.
  ASSERT_EQ(player.volume(64), 0);
  ASSERT_EQ(player.pan(0), 0);
  const Shorts sent = shorts();
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent[3].second, 0x1907B3u);   // 50 x 64 / 128 = 25
  EXPECT_EQ(sent[2].second, 0x3207B2u);   // 100 x 64 / 128 = 50
  EXPECT_EQ(sent[19].second, 0x140AB3u);  // 20
  EXPECT_EQ(sent[18].second, 0x400AB2u);  // 64
  EXPECT_EQ(player.stop(0), 0);
}

TEST_F(ClockTest, TempoOffsetIsReadAfreshForEveryIncrement) {
  std::vector<midi::EventRecord> events;
  for (std::uint8_t i = 0; i < 4; ++i) events.push_back(short_event(i == 0 ? 0 : 480, note(i)));
  songs.add(1, std::move(events));
  const std::uint64_t t = init_and_play();
  sim.advance(600);  // the second record went out at t+500; the third is armed for t+1000
  EXPECT_EQ(player.tempo(-60), 0);
  sim.advance(3000);
  // The third keeps the due time worked out at 120; the fourth counts at 60.
  EXPECT_EQ(
      shorts(),
      (Shorts{{t + 10, note(0)}, {t + 500, note(1)}, {t + 1000, note(2)}, {t + 2000, note(3)}}));
}

}  // namespace
