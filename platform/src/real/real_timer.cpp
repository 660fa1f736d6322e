#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <chrono>

#include "real/real_platform.hpp"
#include "timing/timer_bookkeeping.hpp"

namespace platform::real {

namespace {

// The condition variable's steady clock is CLOCK_MONOTONIC, the clock the
// deadlines are taken from, so the wait is to the absolute deadline itself.
std::chrono::steady_clock::time_point as_steady(std::uint64_t monotonicNs) {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(monotonicNs));
}

}  // namespace

RealTimer::RealTimer() = default;

RealTimer::~RealTimer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

MMRESULT RealTimer::timeGetDevCaps(TIMECAPS* caps, UINT capsSize) {
  return timing::dev_caps(caps, capsSize);
}

MMRESULT RealTimer::timeBeginPeriod(UINT periodMs) {
  std::lock_guard lock(mutex_);
  return periods_.begin(periodMs);
}

MMRESULT RealTimer::timeEndPeriod(UINT periodMs) {
  std::lock_guard lock(mutex_);
  return periods_.end(periodMs);
}

UINT RealTimer::timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, LPTIMECALLBACK callback,
                             DWORD_PTR user, UINT eventType) {
  if (!timing::one_shot_request_ok(delayMs, callback, eventType)) return 0;
  // A one-shot is due when timeGetTime has moved on by its delay: callers work
  // out their waits in timeGetTime's whole milliseconds, so the deadline sits
  // on that grid rather than a fraction of a millisecond after it. It still
  // lies after the call, since the delay is at least one millisecond.
  const std::uint64_t nowMs = MonotonicClock::now_ns() / 1000000u;
  const std::uint64_t deadlineNs = (nowMs + delayMs) * 1000000u;
  timing::OneShotQueue::Armed armed{};
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    armed = pending_.arm(deadlineNs, callback, user);
  }
  // Only a new earliest deadline changes what the thread sleeps to.
  if (armed.earliest) wake_.notify_one();
  return armed.id;
}

DWORD RealTimer::timeGetTime() { return static_cast<DWORD>(MonotonicClock::now_ns() / 1000000u); }

void RealTimer::run() {
  pthread_setname_np(pthread_self(), "mm-timer");
  // A multimedia timer is asked for millisecond precision: let the kernel
  // wake this thread at its deadline instead of batching it with later ones.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const std::uint64_t deadlineNs = pending_.earliest_due();
    if (MonotonicClock::now_ns() < deadlineNs) {
      wake_.wait_until(lock, as_steady(deadlineNs));
      continue;
    }
    const timing::OneShotQueue::Timer timer = pending_.pop_earliest();
    lock.unlock();
    timer.fire();
    lock.lock();
  }
}

std::size_t RealTimer::pending_timers() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

int RealTimer::active_periods() const {
  std::lock_guard lock(mutex_);
  return periods_.active();
}

std::uint64_t RealTimer::thread_cpu_ns() const {
  pthread_t native;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return 0;
    native = const_cast<std::thread&>(thread_).native_handle();
  }
  clockid_t clock;
  if (pthread_getcpuclockid(native, &clock) != 0) return 0;
  timespec used{};
  if (clock_gettime(clock, &used) != 0) return 0;
  return static_cast<std::uint64_t>(used.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(used.tv_nsec);
}

}  // namespace platform::real
