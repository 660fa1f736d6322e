#include <linux/futex.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "real/real_platform.hpp"
#include "timing/timer_bookkeeping.hpp"

namespace platform::real {

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// The thread sleeps on a futex rather than a condition variable: a firing then
// costs the wake and the callback and nothing more (a condition variable's
// mutex comes back marked as contended, and every unlock after the wait is a
// system call of its own). The deadline is absolute on CLOCK_MONOTONIC, the
// clock the deadlines are taken from; null sleeps until woken.
void sleep_on(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* deadline) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, seen,
          deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wake_sleeper(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}

timespec as_timespec(std::uint64_t monotonicNs) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(monotonicNs / 1000000000u);
  at.tv_nsec = static_cast<long>(monotonicNs % 1000000000u);
  return at;
}

}  // namespace

RealTimer::RealTimer() = default;

RealTimer::~RealTimer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wakeups_.fetch_add(1, std::memory_order_relaxed);
  }
  wake_sleeper(wakeups_);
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
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    armed = pending_.arm(deadlineNs, callback, user);
    // Only a new earliest deadline changes what the thread sleeps to, and a
    // callback that arms the next one-shot is on the thread, which looks at
    // the queue again once the callback returns.
    wake = armed.earliest && std::this_thread::get_id() != thread_.get_id();
    if (wake) wakeups_.fetch_add(1, std::memory_order_relaxed);
  }
  if (wake) wake_sleeper(wakeups_);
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
    const std::uint32_t seen = wakeups_.load(std::memory_order_relaxed);
    if (pending_.empty()) {
      lock.unlock();
      sleep_on(wakeups_, seen, nullptr);
      lock.lock();
      continue;
    }
    const std::uint64_t deadlineNs = pending_.earliest_due();
    if (MonotonicClock::now_ns() < deadlineNs) {
      const timespec deadline = as_timespec(deadlineNs);
      lock.unlock();
      sleep_on(wakeups_, seen, &deadline);
      lock.lock();
      continue;
    }
    const timing::OneShotQueue::Timer timer = pending_.pop_earliest();
    ++firings_;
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

std::uint64_t RealTimer::firings() const {
  std::lock_guard lock(mutex_);
  return firings_;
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
