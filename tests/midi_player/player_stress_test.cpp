// Random control calls against songs that play on the real timer thread. Judged
// by ThreadSanitizer: no race, no deadlock, every call returns, and the player
// ends with nothing armed, no period begun and the device's contract kept.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "midi/player.hpp"
#if defined(_WIN32)
#include "platform/win32_platform.hpp"
#else
#include "real/real_platform.hpp"
#endif
#include "platform/sim_platform.hpp"
#include "player_test_support.hpp"
#include "sim/recording_midi_out.hpp"

namespace {

using namespace player_test;

// The kind follows the index, so every run of eleven records holds seven notes and one each of
// volume, pan, tempo and exclusive: record 14 gives 14 % 11 = 3, a volume record. Only gaps, keys
// and values are random, and the first record is a note at 0 ticks.
std::vector<midi::EventRecord> dense_song(std::mt19937& random, int count) {
  std::uniform_int_distribution<std::uint32_t> gap(0, 60);
  std::uniform_int_distribution<int> key(36, 96);
  std::vector<midi::EventRecord> events;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t ticks = i == 0 ? 0 : gap(random);
    switch (i % 11) {
      case 3:
        events.push_back(volume_event(ticks, static_cast<std::uint8_t>(key(random)), 2));
        break;
      case 5:
        events.push_back(pan_event(ticks, key(random), 3));
        break;
      case 7:
        // key(random) is 36 to 96, so the tempo is 126 to 186 bpm and stays at 66 or more under
        // the lowest offset the test sets, -60.
        events.push_back(tempo_event(ticks, 90.0 + key(random)));
        break;
      case 9:
        events.push_back(sysex_event(ticks, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
        break;
      default:
        events.push_back(short_event(ticks, note(static_cast<std::uint8_t>(key(random)))));
        break;
    }
  }
  return events;
}

// The system's timer, counting what is armed and not yet fired and the
// periods begun and not yet ended, whichever timer it forwards to.
class CountingTimer final : public platform::MultimediaTimer {
 public:
  explicit CountingTimer(platform::MultimediaTimer& inner) : inner_(inner) {}

  platform::MMRESULT timeGetDevCaps(platform::TIMECAPS* caps, platform::UINT size) override {
    return inner_.timeGetDevCaps(caps, size);
  }
  platform::MMRESULT timeBeginPeriod(platform::UINT periodMs) override {
    const platform::MMRESULT result = inner_.timeBeginPeriod(periodMs);
    // Counted only on success, so a refused begin needs no matching end for the count to come back
    // to zero.
    if (result == platform::TIMERR_NOERROR) ++periods_;
    return result;
  }
  platform::MMRESULT timeEndPeriod(platform::UINT periodMs) override {
    const platform::MMRESULT result = inner_.timeEndPeriod(periodMs);
    if (result == platform::TIMERR_NOERROR) --periods_;
    return result;
  }
  platform::UINT timeSetEvent(platform::UINT delayMs, platform::UINT resolutionMs,
                              platform::LPTIMECALLBACK callback, platform::DWORD_PTR user,
                              platform::UINT eventType) override {
    // The inner timer gets this record in place of the caller's user value, so fire() can find
    // both the counter and the real callback. Once armed, the record belongs to fire(), which
    // frees it at the first firing; that suits one-shot events only.
    auto* armed = new Armed{this, callback, user};
    // Raised before arming, because the timer thread may run fire() before timeSetEvent() returns;
    // raised afterwards, the count could dip to -1.
    ++pending_;
    const platform::UINT id = inner_.timeSetEvent(
        delayMs, resolutionMs, fire, reinterpret_cast<platform::DWORD_PTR>(armed), eventType);
    // An id of 0 means nothing was armed and fire() will not run, so the count and the record are
    // undone here.
    if (id == 0) {
      --pending_;
      delete armed;
    }
    return id;
  }
  platform::DWORD timeGetTime() override { return inner_.timeGetTime(); }

  int pending_timers() const { return pending_; }
  int active_periods() const { return periods_; }

 private:
  struct Armed {
    CountingTimer* timer;
    platform::LPTIMECALLBACK callback;
    platform::DWORD_PTR user;
  };
  static void fire(platform::UINT id, platform::UINT message, platform::DWORD_PTR user,
                   platform::DWORD_PTR dw1, platform::DWORD_PTR dw2) {
    // Copied out so that the record can be freed before the callback runs, which may itself arm
    // the next event.
    const Armed armed = *reinterpret_cast<Armed*>(user);
    delete reinterpret_cast<Armed*>(user);
    // Lowered before the callback, since the callback may let a waiting exit() return; lowered
    // afterwards, the test could still read 1 for a timer that has done its work.
    --armed.timer->pending_;
    armed.callback(id, message, armed.user, dw1, dw2);
  }

  platform::MultimediaTimer& inner_;
  std::atomic<int> pending_{0};
  std::atomic<int> periods_{0};
};

// On the system's timer thread: Windows' own on Windows, ours on Linux.
TEST(PlayerStress, RandomControlCallsAgainstTheRealTimer) {
#if defined(_WIN32)
  const std::unique_ptr<platform::Clock> clock = platform::win32::make_clock();
  const std::unique_ptr<platform::MultimediaTimer> systemTimer = platform::win32::make_timer();
  const std::unique_ptr<platform::Kernel> systemKernel = platform::win32::make_kernel();
#else
  const auto clock = std::make_unique<platform::real::MonotonicClock>();
  const auto systemTimer = std::make_unique<platform::real::RealTimer>();
  const auto systemKernel = std::make_unique<platform::real::RealKernel>();
#endif
  platform::RecordingMidiOut midi(*clock);
  CountingTimer timer(*systemTimer);
  platform::Kernel& kernel = *systemKernel;
  platform::sim::SimPlatform unusedSound;  // the player never calls the sound device
  TestSongs songs;
  midi::Player player({midi, timer, kernel, unusedSound.sound()}, songs);

  std::mt19937 random(20240611u);
  ASSERT_EQ(player.init(), SONVEL_INIT_OPENED);
  // Added after init(), which empties the table, and before the first play(), so the test does not
  // change the table while the timer thread may be using a song. Song 3 covers playing with no
  // records.
  songs.add(1, dense_song(random, 400), 96);
  songs.add(2, dense_song(random, 40), 480);
  songs.add(3, {});

  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> small(-3, 3);
  std::uniform_int_distribution<int> wide(-200, 300);
  std::uniform_int_distribution<int> pauseMs(0, 15);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int calls = 0;
  while (std::chrono::steady_clock::now() < deadline && calls < 3000) {
    const int what = pick(random);
    std::int32_t result = 0;
    if (what < 10) {
      result = player.play(1 + pick(random) % 3, pick(random) % 2, 1 + pick(random) % 5);
      EXPECT_EQ(result, 0);
    } else if (what < 25) {
      result = player.pause(small(random));
      EXPECT_EQ(result, 0);
    } else if (what < 30) {
      result = player.stop(pick(random) % 3);
      EXPECT_EQ(result, 0);
    } else if (what < 45) {
      // Kept where the tempo stays positive; the slowest-tempo rule has its own test.
      EXPECT_EQ(player.tempo(-60 + pick(random) * 2), 0);
    } else if (what < 60) {
      EXPECT_EQ(player.volume(wide(random)), 0);
    } else if (what < 75) {
      EXPECT_EQ(player.pan(wide(random)), 0);
    } else {
      // is_playing() writes its answer through the pointer stored at byte 16 of the descriptor.
      // value starts at -1, outside the accepted 0 to 2, so the check below also fails if nothing
      // was written.
      alignas(8) unsigned char descriptor[24] = {};
      std::int32_t value = -1;
      std::int32_t* storage = &value;
      std::memcpy(descriptor + 16, &storage, sizeof storage);
      EXPECT_EQ(player.is_playing(descriptor), 0);
      EXPECT_TRUE(value >= 0 && value <= 2) << value;
    }
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
  }
  // exit() comes before the counts are read, because a song still playing may rightly hold a timer
  // and a period.
  EXPECT_EQ(player.exit(), 0);
  EXPECT_EQ(timer.pending_timers(), 0);
  EXPECT_EQ(timer.active_periods(), 0);
  EXPECT_EQ(midi.open_handles(), 0u);
  EXPECT_TRUE(midi.contract_violations().empty());
  // Guards against a run that passes having tried almost nothing, as when calls block for about
  // 200 ms each.
  EXPECT_GT(calls, 20);
}

}  // namespace
