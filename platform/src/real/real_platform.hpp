#pragma once
// The real backend of the clock, the timer and the kernel calls: the monotonic
// clock, one-shot timers on one dedicated thread that sleeps to absolute
// deadlines, and the kernel calls on the C library's heap and sleeps.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/services.hpp"
#include "timing/timer_bookkeeping.hpp"

namespace platform::real {

// CLOCK_MONOTONIC, counted from an arbitrary moment before the process began.
class MonotonicClock final : public Clock {
 public:
  std::uint64_t now_us() const override;
  static std::uint64_t now_ns();
};

// The multimedia timer. Its thread starts with the first timer armed, sleeps
// without waking while nothing is scheduled, and is joined on destruction;
// timers still pending then never fire. A callback may arm the next one-shot
// from inside itself.
class RealTimer final : public MultimediaTimer {
 public:
  RealTimer();
  ~RealTimer() override;
  RealTimer(const RealTimer&) = delete;
  RealTimer& operator=(const RealTimer&) = delete;

  MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT capsSize) override;
  MMRESULT timeBeginPeriod(UINT periodMs) override;
  MMRESULT timeEndPeriod(UINT periodMs) override;
  UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                    UINT eventType) override;
  DWORD timeGetTime() override;

  std::size_t pending_timers() const;
  int active_periods() const;
  // CPU time the timer thread has used so far, in nanoseconds; 0 before it starts.
  std::uint64_t thread_cpu_ns() const;
  // How many one-shots have fired so far.
  std::uint64_t firings() const;

 private:
  void run();

  mutable std::mutex mutex_;
  // The word the thread sleeps on: changed, under the mutex, whenever what it
  // sleeps to changes, so a change that comes as it goes to sleep still wakes it.
  std::atomic<std::uint32_t> wakeups_{0};
  timing::OneShotQueue pending_;  // due in ns of the monotonic clock
  timing::PeriodCount periods_;
  bool stopping_ = false;
  std::uint64_t firings_ = 0;
  std::thread thread_;
};

// Sleep, the tick count and global memory. A global block is one heap
// allocation with a small header before the caller's bytes; the handle is the
// header's address.
class RealKernel final : public Kernel {
 public:
  void Sleep(DWORD milliseconds) override;
  DWORD GetTickCount() override;
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override;
  void* GlobalLock(HGLOBAL block) override;
  BOOL GlobalUnlock(HGLOBAL block) override;
  HGLOBAL GlobalFree(HGLOBAL block) override;
};

}  // namespace platform::real
