/*
 * Arms one-shot timers on the simulated platform, moves its virtual clock by hand and checks when
 * callbacks run and in what order. The callback is a plain function, so it reaches the test's
 * record through a file-wide pointer that the fixture sets before a test and clears after it. A
 * firing appends its user value and the virtual time, and the tests compare that list after
 * sleeping, advancing or running the next timer. The SimClock tests need no record, so they build
 * a platform of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/sim_platform.hpp"

namespace {

using platform::DWORD_PTR;
using platform::UINT;
using platform::sim::SimPlatform;

// What the callbacks saw: (user value, virtual time at the firing).
struct Firings {
  SimPlatform* sim = nullptr;
  std::vector<std::pair<DWORD_PTR, std::uint64_t>> seen;
  // Arms a follow-up from inside the callback when set.
  UINT rearmDelayMs = 0;
  // A firing with this user value arms nothing, which ends the chain after one follow-up;
  // otherwise the callback would go on rearming itself.
  DWORD_PTR rearmUser = 0;
};

// Set only between SetUp and TearDown. record_firing reads it without a check, so no timer may
// fire outside that span.
Firings* gFirings = nullptr;

void record_firing(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  gFirings->seen.emplace_back(user, gFirings->sim->now_ms());
  if (gFirings->rearmDelayMs != 0 && user != gFirings->rearmUser) {
    const UINT delay = gFirings->rearmDelayMs;
    EXPECT_NE(gFirings->sim->timer().timeSetEvent(delay, 1, record_firing, gFirings->rearmUser,
                                                  platform::TIME_ONESHOT),
              0u);
  }
}

class SimTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    firings.sim = &sim;
    gFirings = &firings;
  }
  void TearDown() override { gFirings = nullptr; }
  UINT arm(UINT delayMs, DWORD_PTR user) {
    return sim.timer().timeSetEvent(delayMs, 1, record_firing, user, platform::TIME_ONESHOT);
  }

  SimPlatform sim;
  Firings firings;
};

TEST_F(SimTimeTest, TimersFireAtTheirDelayInDueOrderThenArmingOrder) {
  // Armed out of order, with three due at the same millisecond.
  arm(30, 1);
  arm(10, 2);
  arm(30, 3);
  arm(10, 4);
  arm(30, 5);
  // Stops one millisecond short of 30, so only the two timers due at 10 have fired, 2 before 4 as
  // they were armed.
  sim.kernel().Sleep(29);
  EXPECT_EQ(firings.seen, (std::vector<std::pair<DWORD_PTR, std::uint64_t>>{{2, 10}, {4, 10}}));
  EXPECT_EQ(sim.now_ms(), 29u);
  sim.kernel().Sleep(1);
  EXPECT_EQ(firings.seen.size(), 5u);
  EXPECT_EQ(firings.seen[2], (std::pair<DWORD_PTR, std::uint64_t>{1, 30}));
  EXPECT_EQ(firings.seen[3], (std::pair<DWORD_PTR, std::uint64_t>{3, 30}));
  EXPECT_EQ(firings.seen[4], (std::pair<DWORD_PTR, std::uint64_t>{5, 30}));
  EXPECT_EQ(sim.pending_timers(), 0u);
}

TEST_F(SimTimeTest, IdentifiersAreDistinctAndNonZeroAndBadRequestsGiveZero) {
  const UINT a = arm(5, 1);
  const UINT b = arm(5, 2);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(arm(0, 3), 0u) << "a delay below the timer's minimum";
  EXPECT_EQ(arm(1000001, 3), 0u) << "a delay above the timer's maximum";
  EXPECT_EQ(sim.timer().timeSetEvent(5, 1, record_firing, 3, platform::TIME_PERIODIC), 0u);
  EXPECT_EQ(sim.timer().timeSetEvent(5, 1, nullptr, 3, platform::TIME_ONESHOT), 0u);
  // Only a and b are pending: none of the four refused requests left a timer behind.
  EXPECT_EQ(sim.pending_timers(), 2u);
}

TEST_F(SimTimeTest, SleepZeroRunsToTheNextTimerOrLetsNoTimePass) {
  sim.kernel().Sleep(0);
  EXPECT_EQ(sim.now_ms(), 0u) << "nothing pending: no time passes";
  EXPECT_FALSE(sim.run_next_timer());

  arm(40, 1);
  arm(15, 2);
  arm(15, 3);
  // Jumps from 0 to the earliest due time, 15, and fires only one of the two timers due there:
  // user 2, armed first.
  sim.kernel().Sleep(0);
  EXPECT_EQ(firings.seen, (std::vector<std::pair<DWORD_PTR, std::uint64_t>>{{2, 15}}));
  sim.kernel().Sleep(0);
  EXPECT_EQ(firings.seen.back(), (std::pair<DWORD_PTR, std::uint64_t>{3, 15}))
      << "the second timer due at the same millisecond fires with no time passing";
  EXPECT_TRUE(sim.run_next_timer());
  EXPECT_EQ(firings.seen.back(), (std::pair<DWORD_PTR, std::uint64_t>{1, 40}));
  EXPECT_EQ(sim.now_ms(), 40u);
}

TEST_F(SimTimeTest, TimersArmedByCallbacksFireWithinTheSameSleep) {
  // Every firing of user 1 or 2 arms user 9 seven milliseconds later.
  firings.rearmDelayMs = 7;
  firings.rearmUser = 9;
  arm(10, 1);
  arm(20, 2);
  // User 1 at 10 arms 9 for 17, and user 2 at 20 arms 9 for 27. The advance ends at 27 exactly,
  // and a timer due at that last moment still fires.
  sim.advance(27);
  EXPECT_EQ(firings.seen,
            (std::vector<std::pair<DWORD_PTR, std::uint64_t>>{{1, 10}, {9, 17}, {2, 20}, {9, 27}}));
  EXPECT_EQ(sim.pending_timers(), 0u);
  firings.seen.clear();
  // Delays count from the present virtual time, 27, so this one is due at 30.
  arm(3, 2);
  sim.advance(5);
  EXPECT_EQ(firings.seen, (std::vector<std::pair<DWORD_PTR, std::uint64_t>>{{2, 30}}));
  EXPECT_EQ(sim.pending_timers(), 1u) << "the one armed at 30 for 37 lies beyond 32";
  sim.advance(5);
  EXPECT_EQ(firings.seen.back(), (std::pair<DWORD_PTR, std::uint64_t>{9, 37}));
}

// Notes with each time it is told how many timers had fired by then, which shows whether the
// notice came before the firing. It reads gFirings, so it works only inside the fixture.
struct RecordingFollower : platform::TimeFollower {
  void advance_to(std::uint64_t nowMs) override {
    told.push_back(nowMs);
    firingsSeen.push_back(gFirings->seen.size());
  }
  std::vector<std::uint64_t> told;
  std::vector<std::size_t> firingsSeen;
};

TEST_F(SimTimeTest, FollowersHearOfTimeBeforeWhatIsDueThenFires) {
  RecordingFollower follower;
  sim.add_follower(&follower);
  arm(4, 1);
  arm(9, 2);
  sim.advance(12);
  // The advance halts at 4 and 9 for the timers, then tells of 12, its own end, though nothing is
  // due there.
  EXPECT_EQ(follower.told, (std::vector<std::uint64_t>{4, 9, 12}));
  EXPECT_EQ(follower.firingsSeen, (std::vector<std::size_t>{0, 1, 2}))
      << "told of each moment before the timer due then fires";
  // The platform is a fixture member and outlives this local follower, so its pointer is taken
  // back before the test returns.
  sim.remove_follower(&follower);
  sim.advance(1);
  EXPECT_EQ(follower.told.size(), 3u);
}

TEST(SimClock, TimeGetTimeAndTickCountWrapAt32Bits) {
  SimPlatform sim(0xFFFFFFF0u);
  EXPECT_EQ(sim.timer().timeGetTime(), 0xFFFFFFF0u);
  // From 16 ms short of 2^32, 32 ms more bring the 64-bit clock to 2^32 + 16, while the 32-bit
  // readings start over and show 16.
  sim.advance(0x20);
  EXPECT_EQ(sim.now_ms(), 0x100000010u);
  EXPECT_EQ(sim.timer().timeGetTime(), 0x10u);
  EXPECT_EQ(sim.kernel().GetTickCount(), 0x10u);
  EXPECT_EQ(sim.clock().now_us(), 0x100000010u * 1000);
}

TEST(SimClock, CapsAndPeriodsAreTracked) {
  SimPlatform sim;
  platform::TIMECAPS caps;
  ASSERT_EQ(sim.timer().timeGetDevCaps(&caps, sizeof caps), platform::TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, 1000000u);

  auto& timer = sim.timer();
  EXPECT_EQ(timer.timeEndPeriod(10), platform::TIMERR_NOCANDO) << "never begun";
  EXPECT_EQ(timer.timeBeginPeriod(10), platform::TIMERR_NOERROR);
  EXPECT_EQ(timer.timeBeginPeriod(10), platform::TIMERR_NOERROR);
  EXPECT_EQ(timer.timeBeginPeriod(5), platform::TIMERR_NOERROR);
  EXPECT_EQ(timer.timeBeginPeriod(0), platform::TIMERR_NOCANDO);
  // Periods are counted per begin, not per distinct value: 10 twice and 5 once make three, and the
  // refused 0 adds nothing.
  EXPECT_EQ(sim.active_periods(), 3);
  EXPECT_EQ(timer.timeEndPeriod(7), platform::TIMERR_NOCANDO) << "a period not begun";
  EXPECT_EQ(timer.timeEndPeriod(10), platform::TIMERR_NOERROR);
  EXPECT_EQ(timer.timeEndPeriod(10), platform::TIMERR_NOERROR);
  EXPECT_EQ(timer.timeEndPeriod(10), platform::TIMERR_NOCANDO) << "ended as often as begun";
  EXPECT_EQ(sim.active_periods(), 1);
}

}  // namespace
