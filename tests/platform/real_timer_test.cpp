/*
 * Runs the real timer, clock and kernel services against actual time and threads. Callbacks run on
 * the timer's thread and get the address of a test object as their user value; they record under
 * that object's mutex, and the test waits on its condition variable. The objects are declared
 * before the timer and so are destroyed after it. Checks are on order, counts and lower bounds of
 * time, since a loaded machine can delay any firing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "real/real_platform.hpp"
#include "sim/recording_midi_out.hpp"

namespace {

using namespace platform;

// Collects firings; waits are generous and only guard against a hang, never
// measure how punctual the timer was.
struct Collector {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DWORD_PTR> users;
  std::vector<std::thread::id> threads;
  real::RealTimer* timer = nullptr;
  // Firings still to come in a chain of `rearm`, the first one included; guarded by `mutex` once
  // the timer runs.
  int rearmsLeft = 0;

  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so firings that came before the call are not
    // missed. Returns false if 20 seconds pass without enough of them.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return users.size() >= count; });
  }
};

void collect(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* collector = reinterpret_cast<Collector*>(user);
  {
    std::lock_guard lock(collector->mutex);
    collector->users.push_back(user);
    collector->threads.push_back(std::this_thread::get_id());
    collector->changed.notify_all();
  }
}

struct Tagged {
  Collector* collector;
  DWORD_PTR tag;
};

// Records the tag instead of the user value, so that timers sharing one collector can be told
// apart.
void collect_tag(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* tagged = reinterpret_cast<Tagged*>(user);
  {
    std::lock_guard lock(tagged->collector->mutex);
    tagged->collector->users.push_back(tagged->tag);
    tagged->collector->changed.notify_all();
  }
}

void rearm(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* collector = reinterpret_cast<Collector*>(user);
  bool again;
  {
    std::lock_guard lock(collector->mutex);
    collector->users.push_back(user);
    // Counts this firing first: starting from 25, the first leaves 24 and arms again, and the 25th
    // leaves 0 and ends the chain.
    again = --collector->rearmsLeft > 0;
    if (again) {
      // Arms from inside a callback, so the timer must not hold a lock of its own that
      // `timeSetEvent` needs while it runs one.
      EXPECT_NE(collector->timer->timeSetEvent(1, 1, rearm, user, TIME_ONESHOT), 0u);
    }
    collector->changed.notify_all();
  }
}

TEST(RealTimer, OneShotRunsOnceOnTheTimerThreadWithTheUserValue) {
  Collector collector;
  real::RealTimer timer;
  const auto user = reinterpret_cast<DWORD_PTR>(&collector);
  const UINT id = timer.timeSetEvent(2, 1, collect, user, TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(collector.wait_for(1));
  // Gives a wrong second firing time to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Declared last, so it is released before the timer is destroyed. A callback waiting for this
  // mutex could otherwise block a destructor that waits for the timer's thread.
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.users, std::vector<DWORD_PTR>{user}) << "a one-shot fires once";
  EXPECT_NE(collector.threads[0], std::this_thread::get_id());
  EXPECT_EQ(timer.pending_timers(), 0u);
}

TEST(RealTimer, TimersFireInDeadlineOrder) {
  Collector collector;
  real::RealTimer timer;
  // Deadlines 60 ms apart, so the order cannot depend on how fast they were armed.
  Tagged late{&collector, 3}, early{&collector, 1}, middle{&collector, 2};
  // Armed in the order 3, 1, 2, so firing in the order of arming would fail; the second timer also
  // has to overtake one already waited for.
  ASSERT_NE(
      timer.timeSetEvent(130, 1, collect_tag, reinterpret_cast<DWORD_PTR>(&late), TIME_ONESHOT),
      0u);
  ASSERT_NE(
      timer.timeSetEvent(10, 1, collect_tag, reinterpret_cast<DWORD_PTR>(&early), TIME_ONESHOT),
      0u);
  ASSERT_NE(
      timer.timeSetEvent(70, 1, collect_tag, reinterpret_cast<DWORD_PTR>(&middle), TIME_ONESHOT),
      0u);
  ASSERT_TRUE(collector.wait_for(3));
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.users, (std::vector<DWORD_PTR>{1, 2, 3}));
}

TEST(RealTimer, CallbackRearmsItself) {
  Collector collector;
  real::RealTimer timer;
  collector.timer = &timer;
  collector.rearmsLeft = 25;
  const auto user = reinterpret_cast<DWORD_PTR>(&collector);
  ASSERT_NE(timer.timeSetEvent(1, 1, rearm, user, TIME_ONESHOT), 0u);
  ASSERT_TRUE(collector.wait_for(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard lock(collector.mutex);
  EXPECT_EQ(collector.users.size(), 25u) << "the chain ends when the callback stops re-arming";
}

TEST(RealTimer, DestructionJoinsAndDropsPendingTimers) {
  Collector collector;
  {
    real::RealTimer timer;
    // Due in about 17 minutes, so the destructor has to drop it instead of waiting for it.
    ASSERT_NE(timer.timeSetEvent(1000000, 1, collect, reinterpret_cast<DWORD_PTR>(&collector),
                                 TIME_ONESHOT),
              0u);
    EXPECT_EQ(timer.pending_timers(), 1u);
  }
  std::lock_guard lock(collector.mutex);
  EXPECT_TRUE(collector.users.empty());
}

TEST(RealTimer, CapsPeriodsAndRefusedRequests) {
  real::RealTimer timer;
  TIMECAPS caps{};
  ASSERT_EQ(timer.timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_EQ(caps.wPeriodMax, 1000000u);
  EXPECT_EQ(timer.timeEndPeriod(10), TIMERR_NOCANDO);
  EXPECT_EQ(timer.timeBeginPeriod(10), TIMERR_NOERROR);
  EXPECT_EQ(timer.active_periods(), 1);
  EXPECT_EQ(timer.timeEndPeriod(10), TIMERR_NOERROR);
  // Each begin allows one end, so the second end is refused.
  EXPECT_EQ(timer.timeEndPeriod(10), TIMERR_NOCANDO);
  // Refused requests return the id 0: a delay below the minimum period, a periodic timer, and a
  // missing callback.
  EXPECT_EQ(timer.timeSetEvent(0, 1, collect, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timer.timeSetEvent(5, 1, collect, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timer.timeSetEvent(5, 1, nullptr, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(timer.thread_cpu_ns(), 0u) << "no thread before the first timer";
  const DWORD first = timer.timeGetTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // The difference is taken unsigned and then read as signed, which stays right when the
  // millisecond counter wraps around. Asking for 1 after a sleep of 3 leaves room for rounding.
  EXPECT_GE(static_cast<std::int32_t>(timer.timeGetTime() - first), 1);
}

struct ChainSender {
  RecordingMidiOut* midi;
  HMIDIOUT handle;
  real::RealTimer* timer;
  int left;
  std::mutex mutex;
  std::condition_variable done;
};

void send_and_rearm(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* sender = reinterpret_cast<ChainSender*>(user);
  // Sent before the lock is taken, so that the recorder has to cope with both threads by itself.
  // The status 0x91 marks these messages; the host thread sends 0x90.
  sender->midi->midiOutShortMsg(sender->handle, 0x00407F91u);
  // The last firing signals under the lock, so the waiting test cannot end
  // the sender's life while it is still being touched here.
  std::lock_guard lock(sender->mutex);
  if (--sender->left > 0) {
    EXPECT_NE(sender->timer->timeSetEvent(1, 1, send_and_rearm, user, TIME_ONESHOT), 0u);
  } else {
    sender->done.notify_all();
  }
}

TEST(RealTimer, RecorderTakesSendsFromTheTimerAndHostThreadsAtOnce) {
  real::MonotonicClock clock;
  RecordingMidiOut midi(clock);
  HMIDIOUT handle = nullptr;
  ASSERT_EQ(midi.midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  real::RealTimer timer;
  ChainSender sender{&midi, handle, &timer, 50, {}, {}};
  ASSERT_NE(
      timer.timeSetEvent(1, 1, send_and_rearm, reinterpret_cast<DWORD_PTR>(&sender), TIME_ONESHOT),
      0u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(midi.midiOutShortMsg(handle, 0x00403C90u), MMSYSERR_NOERROR);
    // Ten short pauses stretch the 200 sends, so that they overlap with the timer's chain instead
    // of finishing ahead of it.
    if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::unique_lock lock(sender.mutex);
    ASSERT_TRUE(
        sender.done.wait_for(lock, std::chrono::seconds(20), [&] { return sender.left == 0; }));
  }
  const auto records = midi.snapshot();
  // The open is recorded too: 1 + 200 + 50 = 251 records, none lost when both threads send at
  // once.
  ASSERT_EQ(records.size(), 1u + 200u + 50u);
  std::size_t fromTimer = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    EXPECT_GE(records[i].timeUs, records[i - 1].timeUs) << "kept in the order taken";
    if (records[i].message == 0x00407F91u) ++fromTimer;
  }
  EXPECT_EQ(fromTimer, 50u);
  EXPECT_TRUE(midi.contract_violations().empty());
}

TEST(RealKernel, GlobalMemoryLocksAndFrees) {
  real::RealKernel kernel;
  HGLOBAL block = kernel.GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64512);
  ASSERT_NE(block, nullptr);
  auto* bytes = static_cast<std::uint8_t*>(kernel.GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[64511], 0);
  // Writes the block to its last byte, so that a memory checker would notice one that is too
  // short.
  std::memset(bytes, 0x5A, 64512);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
  // A second lock gives the same address and is counted. The first unlock therefore returns
  // non-zero, as one lock remains, and the next returns 0.
  EXPECT_EQ(kernel.GlobalLock(block), bytes);
  EXPECT_NE(kernel.GlobalUnlock(block), 0);
  EXPECT_EQ(kernel.GlobalUnlock(block), 0);
  EXPECT_EQ(kernel.GlobalUnlock(block), 0) << "not locked at all";
  EXPECT_EQ(kernel.GlobalFree(block), nullptr);
  EXPECT_EQ(kernel.GlobalLock(nullptr), nullptr);
  EXPECT_EQ(kernel.GlobalFree(nullptr), nullptr);
}

TEST(RealKernel, SleepAndTickCount) {
  real::RealKernel kernel;
  const DWORD before = kernel.GetTickCount();
  kernel.Sleep(0);
  kernel.Sleep(2);
  // Only a lower bound: a sleep may last longer than asked but not end before its 2 ms are over.
  EXPECT_GE(static_cast<std::int32_t>(kernel.GetTickCount() - before), 2);
}

}  // namespace
