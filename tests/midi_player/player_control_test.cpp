/*
 * Checks the control calls of midi::Player on a simulated clock, timer and MIDI device. Init opens
 * the device and clears the song table, so songs are added after it; Play then resets the device,
 * begins a timer period and arms a one-shot timer, and Pause, Stop, Exit or another Play has to
 * take that clock over. The tests compare return codes, the player's state and the exact times of
 * the short messages sent. They also count timers, periods, handles and global blocks, which shows
 * what a call left behind on success and on failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "player_fixture.hpp"

namespace {

using namespace player_test;
using platform::sim::Call;
using Shorts = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// The first event is due at once and each later one `ticks` after the one before, with the index
// as note number. In these tests 480 ticks last 500 ms, so notes(3) sounds at 0, 500 and 1000 ms.
std::vector<midi::EventRecord> notes(int count, std::uint32_t ticks = 480) {
  std::vector<midi::EventRecord> events;
  for (int i = 0; i < count; ++i) {
    events.push_back(short_event(i == 0 ? 0 : ticks, note(static_cast<std::uint8_t>(i))));
  }
  return events;
}

// The host's variable descriptor: type code at byte 0, value address at 16.
struct Descriptor {
  alignas(8) unsigned char bytes[24] = {};
  // The player stores 0, 1 or 2 here for stopped, playing or paused, so a remaining -1 proves that
  // nothing was written.
  std::int32_t value = -1;
  // The descriptor stores the address of its own member. A copy would still point at the
  // original's value, so use each one where it was built.
  explicit Descriptor(std::uint16_t type) {
    std::memcpy(bytes, &type, sizeof type);
    std::int32_t* storage = &value;
    std::memcpy(bytes + 16, &storage, sizeof storage);
  }
  std::uint16_t type() const {
    std::uint16_t code;
    std::memcpy(&code, bytes, sizeof code);
    return code;
  }
};

class ControlTest : public PlayerTest {
 protected:
  // Type code 4 is the one the player itself sets, so no retyping is involved. The result is -1 if
  // the player wrote no value.
  std::int32_t playing_value() {
    Descriptor descriptor(4);
    EXPECT_EQ(player.is_playing(descriptor.bytes), 0);
    return descriptor.value;
  }
  // After an Init, a song loaded then plays from its start on a clock of its own.
  void expect_a_new_song_to_play_alone() {
    songs.add(1, notes(2, 96));
    ASSERT_EQ(player.play(1, 0, 1), 0);
    // Play's device reset sends short messages of its own, which would otherwise appear in the
    // list compared below.
    sim.clear_midi_log();
    const std::uint64_t t = sim.now_ms();
    sim.advance(2000);
    // The whole list is compared, so one event from an older song's clock fails the test. The
    // second note comes at t + 100 (96 ticks), not t + 110: due times count from the start of the
    // song, not from the first firing at t + 10.
    EXPECT_EQ(shorts(), (Shorts{{t + 10, note(0)}, {t + 100, note(1)}}));
  }
};

TEST_F(ControlTest, BeforeTheFirstInitOnlyTempoAndIsPlayingWork) {
  EXPECT_EQ(player.exit(), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.play(1, 0, 1), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.pause(0), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.stop(1), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.volume(10), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.pan(10), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.tempo(10), 0);
  Descriptor descriptor(2);
  EXPECT_EQ(player.is_playing(descriptor.bytes), 0);
  // Retyping and storing are separate steps: before the first Init the type code changes from 2 to
  // 4, yet the value stays untouched.
  EXPECT_EQ(descriptor.value, -1);
  EXPECT_EQ(descriptor.type(), 4);
  EXPECT_TRUE(sim.midi_log().empty());
}

TEST_F(ControlTest, InitResultsAndWhatAFailedInitLeaves) {
  EXPECT_EQ(player.init(), SONVEL_INIT_OPENED);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_EQ(player.masterVolume.load(), 128);
  // Volume, pan and tempo are moved off their defaults here, so that the failed Init below visibly
  // resets them.
  EXPECT_EQ(player.volume(10), 0);
  EXPECT_EQ(player.pan(-5), 0);
  EXPECT_EQ(player.tempo(7), 0);
  EXPECT_EQ(player.exit(), 0);
  EXPECT_EQ(player.exit(), SONVEL_NOT_OPEN);

  // The fields are reset whether or not the device then opens.
  sim.faults().fail_nth(Call::GlobalLock, 1);
  // Here 0 means that the device did not open, unlike the other calls, where 0 is success.
  EXPECT_EQ(player.init(), 0);
  EXPECT_EQ(player.output.deviceOpen, 0);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_EQ(player.masterVolume.load(), 128);
  EXPECT_EQ(player.masterPan.load(), 0);
  EXPECT_EQ(player.tempoOffset.load(), 0.0);
  // After a failed Init the player refuses calls just as it did before the first one, and tempo is
  // still accepted.
  EXPECT_EQ(player.stop(0), SONVEL_NOT_OPEN);
  EXPECT_EQ(player.tempo(3), 0);
  EXPECT_EQ(sim.open_midi_handles(), 0u);
  EXPECT_EQ(sim.live_global_blocks(), 0u);
}

TEST_F(ControlTest, InitTwiceDoesNotLeakTheFirstDevice) {
  EXPECT_EQ(player.init(), SONVEL_INIT_OPENED);
  EXPECT_EQ(player.init(), SONVEL_INIT_OPENED);
  EXPECT_EQ(sim.open_midi_handles(), 1u);
  EXPECT_EQ(sim.live_global_blocks(), 1u);
  EXPECT_EQ(player.exit(), 0);
  EXPECT_EQ(sim.open_midi_handles(), 0u);
}

TEST_F(ControlTest, InitWhileASongPlaysStopsItsClockFirstAndFreesItsSongs) {
  songs.add(1, notes(3));
  init_and_play();
  sim.advance(100);
  // Only the difference from this count is checked, so releases made while setting up do not
  // matter.
  const int releasesBefore = songs.releases;
  EXPECT_EQ(player.init(), SONVEL_INIT_OPENED);
  EXPECT_EQ(sim.pending_timers(), 0u);
  EXPECT_EQ(songs.releases, releasesBefore + 1);
  // Stopping the clock is not enough: the timer period that Play began must be ended too.
  EXPECT_EQ(sim.active_periods(), 0);
  EXPECT_EQ(sim.open_midi_handles(), 1u);
  expect_a_new_song_to_play_alone();
}

TEST_F(ControlTest, InitWhilePausedLeavesNothingForAResumeToPlay) {
  songs.add(1, notes(3));
  init_and_play();
  sim.advance(600);
  // A paused song has no timer pending but still holds its period and its place in the table, and
  // Init must give up both.
  ASSERT_EQ(player.pause(1), 0);
  const int releasesBefore = songs.releases;
  EXPECT_EQ(player.init(), SONVEL_INIT_OPENED);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_EQ(playing_value(), 0);
  EXPECT_EQ(songs.releases, releasesBefore + 1);
  EXPECT_EQ(sim.active_periods(), 0);
  EXPECT_EQ(sim.open_midi_handles(), 1u);
  // A resume finds nothing paused: no clock starts on the old song.
  sim.clear_midi_log();
  EXPECT_EQ(player.pause(-1), 0);
  EXPECT_EQ(sim.pending_timers(), 0u);
  sim.advance(2000);
  EXPECT_TRUE(shorts().empty());
  expect_a_new_song_to_play_alone();
}

TEST_F(ControlTest, PlayPicksTheSongLoadedLastUnderItsNumber) {
  songs.add(7, notes(1));
  std::vector<midi::EventRecord> later;
  later.push_back(short_event(0, note(99)));
  songs.add(7, std::move(later));
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  ASSERT_EQ(player.play(7, 0, 1), 0);
  sim.clear_midi_log();
  sim.advance(100);
  ASSERT_EQ(shorts().size(), 1u);
  EXPECT_EQ(shorts()[0].second, note(99));
}

TEST_F(ControlTest, PlayResetsTheDeviceAndBeginsTheClampedPeriod) {
  songs.add(1, notes(3));
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  sim.clear_midi_log();
  const std::uint64_t before = sim.now_ms();
  ASSERT_EQ(player.play(1, 0, 1), 0);
  // Play returns only after the reset's 125 ms have passed.
  EXPECT_EQ(sim.now_ms(), before + 125);
  EXPECT_EQ(sim.midi_log().front().kind, platform::sim::MidiRecord::Kind::Reset);
  EXPECT_EQ(sim.active_periods(), 1);
  EXPECT_EQ(player.resolution, 1);
  // The due time is taken after the reset; taken before it, the song would start 125 ms behind. It
  // is kept in 32 bits, hence the cast.
  EXPECT_EQ(player.dueTime, static_cast<std::uint32_t>(sim.now_ms()));

  // The resolution is kept within 1 to 255. Each round plays over the song of the round before, so
  // a period count that stays at 1 also shows that the old period was ended.
  for (auto [requested, kept] : std::vector<std::pair<std::int32_t, int>>{
           {0, 1}, {-5, 1}, {10, 10}, {255, 255}, {300, 255}}) {
    ASSERT_EQ(player.play(1, 0, requested), 0);
    EXPECT_EQ(player.resolution, kept) << requested;
    EXPECT_EQ(sim.active_periods(), 1);
  }
}

TEST_F(ControlTest, PlayFailures) {
  songs.add(1, notes(3));
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  EXPECT_EQ(player.play(2, 0, 1), SONVEL_NO_SUCH_SONG);

  sim.faults().fail_nth(Call::timeBeginPeriod, 1);
  EXPECT_EQ(player.play(1, 0, 1), SONVEL_PERIOD_FAILED);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  // The period never began, so there is none to give back; when arming fails below, it has already
  // begun and stays counted.
  EXPECT_EQ(sim.active_periods(), 0);

  sim.faults().fail_nth(Call::timeSetEvent, 1);
  EXPECT_EQ(player.play(1, 0, 1), SONVEL_ARM_FAILED);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_EQ(sim.active_periods(), 1);
  // The next Play ends the period that the failed one left begun.
  EXPECT_EQ(player.play(1, 0, 1), 0);
  EXPECT_EQ(sim.active_periods(), 1);
  // An unknown number is not a call without effect: the song that was playing is stopped and its
  // period ended before the code comes back.
  EXPECT_EQ(player.play(5, 0, 1), SONVEL_NO_SUCH_SONG);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  EXPECT_EQ(sim.pending_timers(), 0u);
  EXPECT_EQ(sim.active_periods(), 0);
}

TEST_F(ControlTest, PlayThatCannotReopenTheDevicePassesTheDeviceCodeOn) {
  struct Case {
    Call call;
    std::int32_t result;
  };
  // Play over a running song closes and reopens the device. The cases follow that path: unprepare
  // and close first, then the four steps of opening.
  for (const Case& c : {Case{Call::midiOutUnprepareHeader, SONVEL_UNPREPARE_FAILED},
                        Case{Call::midiOutClose, SONVEL_CLOSE_FAILED},
                        Case{Call::midiOutOpen, SONVEL_REOPEN_FAILED},
                        Case{Call::GlobalAlloc, SONVEL_REALLOC_FAILED},
                        Case{Call::GlobalLock, SONVEL_RELOCK_FAILED},
                        Case{Call::midiOutPrepareHeader, SONVEL_REPREPARE_FAILED}}) {
    SCOPED_TRACE(platform::sim::call_name(c.call));
    // Each case needs its own platform and player, since the failure leaves the device closed.
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    table.add(1, notes(3));
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    ASSERT_EQ(p.play(1, 0, 1), 0);
    fresh.advance(100);
    fresh.faults().fail_nth(c.call, 1);
    EXPECT_EQ(p.play(1, 0, 1), c.result);
    EXPECT_EQ(p.output.deviceOpen, 0);
    EXPECT_EQ(p.load_state(), midi::Stopped);
    EXPECT_EQ(fresh.pending_timers(), 0u);
    EXPECT_EQ(fresh.active_periods(), 0);
    // Play does not try to open the device again by itself; only an Init makes the player usable.
    EXPECT_EQ(p.play(1, 0, 1), SONVEL_NOT_OPEN);
    EXPECT_EQ(p.init(), SONVEL_INIT_OPENED);
    EXPECT_EQ(p.exit(), 0);
    // A handle stranded by a refused unprepare or close was closed by the next opening.
    EXPECT_EQ(fresh.open_midi_handles(), 0u);
    EXPECT_EQ(fresh.live_global_blocks(), 0u);
  }
}

TEST_F(ControlTest, PlayWhosePeriodCannotEndKeepsTheDeviceAndPlays) {
  songs.add(1, notes(3));
  init_and_play();
  sim.advance(100);
  sim.faults().fail_nth(Call::timeEndPeriod, 1);
  sim.clear_midi_log();
  // The failed timeEndPeriod is not reported. Play skips the reopening, so no Close is logged, and
  // goes on with the device it has. Stop with reopening returns a code for the same failure.
  EXPECT_EQ(player.play(1, 0, 1), 0);
  for (const auto& record : sim.midi_log()) {
    EXPECT_NE(record.kind, platform::sim::MidiRecord::Kind::Close);
  }
  EXPECT_EQ(player.load_state(), midi::Playing);
}

TEST_F(ControlTest, PlayWhilePlayingHandsTheClockOverAndStartsAfresh) {
  songs.add(1, notes(3));
  songs.add(2, notes(2, 96));
  init_and_play();
  sim.advance(100);
  ASSERT_EQ(player.play(2, 0, 1), 0);
  // One timer, not two: the old song's one-shot must be gone before the new one is armed.
  EXPECT_EQ(sim.pending_timers(), 1u);
  EXPECT_EQ(sim.active_periods(), 1);
  sim.clear_midi_log();
  const std::uint64_t t = sim.now_ms();
  sim.advance(3000);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(0)}, {t + 100, note(1)}}));
}

TEST_F(ControlTest, PauseAndResumeByMode) {
  songs.add(1, notes(4));
  const std::uint64_t t = init_and_play();
  sim.advance(600);  // notes 0 and 1 out; note 2 armed for t+1000
  // Mode -1 only resumes, 1 only pauses and 0 switches between the two, so this call on a playing
  // song changes nothing.
  EXPECT_EQ(player.pause(-1), 0);
  EXPECT_EQ(player.load_state(), midi::Playing);

  sim.clear_midi_log();
  EXPECT_EQ(player.pause(1), 0);
  // The hand-shake waited for the pending one-shot, which sent nothing.
  EXPECT_EQ(sim.now_ms(), t + 1000);
  EXPECT_EQ(player.load_state(), midi::Paused);
  // Pausing silences all 16 channels, so notes already sounding do not hang. These messages go out
  // only once the clock has stopped, at t + 1000 rather than t + 600.
  Shorts soundOff;
  for (std::uint32_t channel = 0; channel < 16; ++channel) {
    soundOff.emplace_back(t + 1000, 0x78B0u + channel);
  }
  EXPECT_EQ(shorts(), soundOff);
  EXPECT_EQ(playing_value(), 2);
  EXPECT_EQ(player.pause(1), 0);
  EXPECT_EQ(player.load_state(), midi::Paused);

  sim.advance(300);
  sim.clear_midi_log();
  // The resume comes at t + 1300. The first firing is 10 ms later and sends note 2; note 3 is due
  // 500 ms after note 2's shifted time of t + 1300, which gives t + 1800 and not t + 1810.
  EXPECT_EQ(player.pause(0), 0);
  EXPECT_EQ(player.load_state(), midi::Playing);
  sim.advance(3000);
  // Note 2 stayed due and goes out at the first firing; note 3 comes its
  // increment after note 2's due time moved on by the pause's 300 ms.
  EXPECT_EQ(shorts(), (Shorts{{t + 1310, note(2)}, {t + 1800, note(3)}}));

  EXPECT_EQ(player.pause(0), 0);  // stopped: nothing
  EXPECT_EQ(player.load_state(), midi::Stopped);
}

TEST_F(ControlTest, ResumeThatCannotArmStops) {
  songs.add(1, notes(3));
  init_and_play();
  ASSERT_EQ(player.pause(0), 0);
  sim.faults().fail_nth(Call::timeSetEvent, 1);
  EXPECT_EQ(player.pause(-1), SONVEL_RESUME_FAILED);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  // The failed resume stops the song but leaves its period begun; the Exit that follows ends it.
  EXPECT_EQ(sim.active_periods(), 1);
  EXPECT_EQ(player.exit(), 0);
  EXPECT_EQ(sim.active_periods(), 0);
}

TEST_F(ControlTest, StopFromEachState) {
  songs.add(1, notes(3));
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  sim.clear_midi_log();
  EXPECT_EQ(player.stop(1), 0);  // stopped: nothing, not even a reopen
  EXPECT_TRUE(sim.midi_log().empty());

  // Only the value 1 asks for a reopening; 2 is there to show that other nonzero values do not.
  for (std::int32_t reopen : {0, 1, 2}) {
    for (bool paused : {false, true}) {
      // The label joins both loop values: 21 is reopen 2 from the paused state, 10 is reopen 1
      // while playing.
      SCOPED_TRACE(reopen * 10 + paused);
      ASSERT_EQ(player.play(1, 1, 1), 0);
      sim.advance(100);
      if (paused) {
        ASSERT_EQ(player.pause(1), 0);
      }
      sim.clear_midi_log();
      EXPECT_EQ(player.stop(reopen), 0);
      EXPECT_EQ(player.load_state(), midi::Stopped);
      EXPECT_EQ(playing_value(), 0);
      EXPECT_EQ(sim.pending_timers(), 0u);
      EXPECT_EQ(sim.active_periods(), 0);
      int opens = 0;
      for (const auto& record : sim.midi_log()) {
        opens += record.kind == platform::sim::MidiRecord::Kind::Open;
      }
      EXPECT_EQ(opens, reopen == 1 ? 1 : 0);
      // One handle in either case: a reopening closes the old handle before the count is taken.
      EXPECT_EQ(sim.open_midi_handles(), 1u);
      // A resume after the stop does nothing.
      EXPECT_EQ(player.pause(-1), 0);
      EXPECT_EQ(player.load_state(), midi::Stopped);
    }
  }
}

TEST_F(ControlTest, StopFailures) {
  struct Case {
    Call call;
    std::int32_t result;
    bool deviceOpenAfter;
  };
  // Ending the period comes before the reopening, so its failure returns early and leaves the
  // device open. Each later failure leaves it closed with its block freed, and in every case the
  // song is stopped.
  for (const Case& c : {Case{Call::timeEndPeriod, SONVEL_END_PERIOD_FAILED, true},
                        Case{Call::midiOutUnprepareHeader, SONVEL_UNPREPARE_FAILED, false},
                        Case{Call::midiOutClose, SONVEL_CLOSE_FAILED, false},
                        Case{Call::midiOutOpen, SONVEL_REOPEN_FAILED, false},
                        Case{Call::GlobalAlloc, SONVEL_REALLOC_FAILED, false},
                        Case{Call::GlobalLock, SONVEL_RELOCK_FAILED, false},
                        Case{Call::midiOutPrepareHeader, SONVEL_REPREPARE_FAILED, false}}) {
    SCOPED_TRACE(platform::sim::call_name(c.call));
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    table.add(1, notes(3));
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    ASSERT_EQ(p.play(1, 0, 1), 0);
    fresh.faults().fail_nth(c.call, 1);
    EXPECT_EQ(p.stop(1), c.result);
    EXPECT_EQ(p.load_state(), midi::Stopped);
    EXPECT_EQ(p.output.deviceOpen, c.deviceOpenAfter ? 1 : 0);
    EXPECT_EQ(fresh.pending_timers(), 0u);
    EXPECT_EQ(fresh.live_global_blocks(), c.deviceOpenAfter ? 1u : 0u);
  }
}

TEST_F(ControlTest, ExitFromEachState) {
  // The steps build on each other: 2 passes through both conditions below, playing first and then
  // pausing.
  for (int found : {0, 1, 2}) {  // stopped, playing, paused
    SCOPED_TRACE(found);
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    table.add(1, notes(3));
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    if (found > 0) {
      ASSERT_EQ(p.play(1, 0, 1), 0);
    }
    if (found == 2) {
      ASSERT_EQ(p.pause(0), 0);
    }
    EXPECT_EQ(p.exit(), 0);
    EXPECT_EQ(p.load_state(), midi::Stopped);
    EXPECT_TRUE(table.songs.empty());
    EXPECT_EQ(fresh.pending_timers(), 0u);
    EXPECT_EQ(fresh.active_periods(), 0);
    EXPECT_EQ(fresh.open_midi_handles(), 0u);
    EXPECT_EQ(fresh.live_global_blocks(), 0u);
    EXPECT_EQ(p.exit(), SONVEL_NOT_OPEN);
  }
}

TEST_F(ControlTest, ExitFailuresComeAfterTheSongsAreFreed) {
  for (auto [call, result] : std::vector<std::pair<Call, std::int32_t>>{
           {Call::midiOutUnprepareHeader, SONVEL_UNPREPARE_FAILED},
           {Call::midiOutClose, SONVEL_CLOSE_FAILED}}) {
    platform::sim::SimPlatform fresh;
    TestSongs table;
    midi::Player p(fresh.services(), table);
    table.add(1, notes(3));
    ASSERT_EQ(init_then_load(p, table), SONVEL_INIT_OPENED);
    // The fault is set after loading, so it strikes the close made by Exit.
    fresh.faults().fail_nth(call, 1);
    EXPECT_EQ(p.exit(), result);
    // The caller gets an error code, yet the songs are already gone, so a failed Exit must not be
    // taken as having changed nothing.
    EXPECT_TRUE(table.songs.empty());
    EXPECT_EQ(p.output.deviceOpen, 0);
    EXPECT_EQ(fresh.live_global_blocks(), 0u);
  }
}

TEST_F(ControlTest, VolumeScalesEveryChannelVolume) {
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  for (int channel = 0; channel < 16; ++channel) player.output.set_channel_volume(channel, 100);
  player.output.set_channel_volume(5, 127);
  struct Case {
    std::int32_t requested;
    std::int32_t kept;
    std::uint32_t channel0;
    std::uint32_t channel5;
  };
  // The value sent is channel volume times master volume over 128, rounded down: 127 * 64 / 128 is
  // 63.5 and goes out as 63. Requests are held to 0 to 128. The second case returns to 100 and 127
  // right after a master of 0, so scaling starts from the stored channel volumes, not from the
  // values last sent.
  for (const Case& c : {Case{-5, 0, 0, 0}, Case{500, 128, 100, 127}, Case{64, 64, 50, 63},
                        Case{127, 127, 99, 126}}) {
    sim.clear_midi_log();
    EXPECT_EQ(player.volume(c.requested), 0);
    EXPECT_EQ(player.masterVolume.load(), c.kept);
    const Shorts sent = shorts();
    ASSERT_EQ(sent.size(), 16u);
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
      const std::uint32_t value = channel == 5 ? c.channel5 : c.channel0;
      // Status, controller 7 and value go from the low byte up: channel 5 at 63 is 0x3F07B5.
      EXPECT_EQ(sent[channel].second, (0xB0u | channel) | (7u << 8) | (value << 16));
    }
  }
}

TEST_F(ControlTest, PanShiftsEveryChannelPan) {
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  for (int channel = 0; channel < 16; ++channel) player.output.set_channel_pan(channel, 64);
  player.output.set_channel_pan(2, 10);
  struct Case {
    std::int32_t requested;
    std::int32_t kept;
    std::uint32_t channel0;
    std::uint32_t channel2;
  };
  // The master pan, held to -127 to 127, is added to the channel's pan and the sum is held to 0 to
  // 127: 64 + 90 is 154 and goes out as 127, while 10 + 90 stays 100. Returning to 0 gives 64 and
  // 10 again, so the limit does not alter the stored pans.
  for (const Case& c : {Case{-200, -127, 0, 0}, Case{90, 90, 127, 100}, Case{0, 0, 64, 10},
                        Case{300, 127, 127, 127}}) {
    sim.clear_midi_log();
    EXPECT_EQ(player.pan(c.requested), 0);
    EXPECT_EQ(player.masterPan.load(), c.kept);
    const Shorts sent = shorts();
    ASSERT_EQ(sent.size(), 16u);
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
      const std::uint32_t value = channel == 2 ? c.channel2 : c.channel0;
      EXPECT_EQ(sent[channel].second, (0xB0u | channel) | (10u << 8) | (value << 16));
    }
  }
}

TEST_F(ControlTest, TempoMinus20MakesA120SongCountAt100) {
  songs.add(1, notes(2));
  const std::uint64_t t = init_and_play();
  // The offset is added to the song's beats per minute. At 120 the 480 ticks take 500 ms, at 100
  // they take 600, which puts the second note at t + 600.
  EXPECT_EQ(player.tempo(-20), 0);
  sim.advance(2000);
  EXPECT_EQ(shorts(), (Shorts{{t + 10, note(0)}, {t + 600, note(1)}}));
}

TEST_F(ControlTest, IsPlayingRetypesOnlyCode2AndStoresTheState) {
  songs.add(1, notes(3));
  ASSERT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
  Descriptor stopped(2);
  EXPECT_EQ(player.is_playing(stopped.bytes), 0);
  EXPECT_EQ(stopped.type(), 4);
  EXPECT_EQ(stopped.value, 0);

  ASSERT_EQ(player.play(1, 0, 1), 0);
  Descriptor other(7);
  EXPECT_EQ(player.is_playing(other.bytes), 0);
  EXPECT_EQ(other.type(), 7);
  // The state is stored whatever the type code is; the code decides only whether the type is
  // rewritten.
  EXPECT_EQ(other.value, 1);

  // A descriptor at an odd address is read and written byte-wise.
  alignas(8) unsigned char raw[40] = {};
  unsigned char* odd = raw + 1;
  const std::uint16_t code = 2;
  std::memcpy(odd, &code, sizeof code);
  // The value's address is odd as well, so the store must not assume an aligned integer either.
  alignas(4) unsigned char value[8] = {};
  unsigned char* storage = value + 1;
  std::memcpy(odd + 16, &storage, sizeof storage);
  EXPECT_EQ(player.is_playing(odd), 0);
  std::int32_t stored = 0;
  std::memcpy(&stored, storage, sizeof stored);
  EXPECT_EQ(stored, 1);

  // No descriptor, or one without a value address: nothing is written
  // through the missing address, and the type code is still retyped.
  EXPECT_EQ(player.is_playing(nullptr), 0);
  Descriptor noValue(2);
  std::memset(noValue.bytes + 16, 0, sizeof(void*));
  EXPECT_EQ(player.is_playing(noValue.bytes), 0);
  EXPECT_EQ(noValue.type(), 4);
  EXPECT_EQ(noValue.value, -1);

  // This state passes during a hand-shake, so the test sets it by hand. While it lasts the call
  // still returns 0 but stores nothing.
  player.state.store(midi::Stopping);
  Descriptor duringHandShake(4);
  EXPECT_EQ(player.is_playing(duringHandShake.bytes), 0);
  EXPECT_EQ(duringHandShake.value, -1);
  // The song started above still has its timer armed, so its real state is put back before Stop
  // takes the clock over.
  player.state.store(midi::Playing);
  EXPECT_EQ(player.stop(0), 0);
}

TEST_F(ControlTest, ASongThatEndsByItselfHandsItsPeriodBackAtTheNextCall) {
  songs.add(1, notes(2));
  init_and_play();
  sim.advance(2000);
  EXPECT_EQ(player.load_state(), midi::Stopped);
  // The song ended from its own clock, which does not end the period. It stays begun until the
  // next control call, here a Stop on a player already stopped.
  EXPECT_EQ(sim.active_periods(), 1);
  EXPECT_EQ(player.stop(0), 0);
  EXPECT_EQ(sim.active_periods(), 0);
  EXPECT_EQ(player.stop(0), 0);  // never ended twice
  EXPECT_EQ(sim.faults().calls(Call::timeEndPeriod), 1u);
}

}  // namespace
