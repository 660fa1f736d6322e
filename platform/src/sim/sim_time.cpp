/*
 * Keeps a millisecond clock that stands still until advance or run_next_timer moves it, and fires
 * one-shot timers on the calling thread. Both go through fire_next, which steps the time to a
 * timer's due moment, tells the followers, then runs the callback. The mutex guards the time,
 * timers, periods and follower list, and is released before followers or callbacks run.
 */
#include "sim/sim_time.hpp"

#include <algorithm>

namespace platform::sim {

SimTime::SimTime(std::uint64_t startMs, FaultPlan& faults) : faults_(faults), nowMs_(startMs) {}

std::uint64_t SimTime::now_us() const { return now_ms() * 1000; }

std::uint64_t SimTime::now_ms() const {
  std::lock_guard lock(mutex_);
  return nowMs_;
}

MMRESULT SimTime::timeGetDevCaps(TIMECAPS* caps, UINT capsSize) {
  if (faults_.should_fail(Call::timeGetDevCaps)) return TIMERR_NOCANDO;
  return timing::dev_caps(caps, capsSize);
}

MMRESULT SimTime::timeBeginPeriod(UINT periodMs) {
  if (faults_.should_fail(Call::timeBeginPeriod)) return TIMERR_NOCANDO;
  std::lock_guard lock(mutex_);
  return periods_.begin(periodMs);
}

MMRESULT SimTime::timeEndPeriod(UINT periodMs) {
  if (faults_.should_fail(Call::timeEndPeriod)) return TIMERR_NOCANDO;
  std::lock_guard lock(mutex_);
  return periods_.end(periodMs);
}

UINT SimTime::timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, LPTIMECALLBACK callback,
                           DWORD_PTR user, UINT eventType) {
  if (faults_.should_fail(Call::timeSetEvent)) return 0;
  if (!timing::one_shot_request_ok(delayMs, callback, eventType)) return 0;
  std::lock_guard lock(mutex_);
  return pending_.arm(nowMs_ + delayMs, callback, user).id;
}

// Keeps the low 32 bits, so the count wraps to 0 after 4294967295 ms.
DWORD SimTime::timeGetTime() { return static_cast<DWORD>(now_ms()); }

void SimTime::tell_followers(std::uint64_t nowMs) {
  // The mutex is not recursive: calling from a copy, unlocked, lets a follower read the time or
  // change the list without deadlock.
  std::vector<TimeFollower*> followers;
  {
    std::lock_guard lock(mutex_);
    followers = followers_;
  }
  for (TimeFollower* follower : followers) follower->advance_to(nowMs);
}

void SimTime::advance(std::uint64_t ms) {
  std::uint64_t targetMs;
  {
    std::lock_guard lock(mutex_);
    targetMs = nowMs_ + ms;
  }
  // A callback may arm more timers or even let time pass itself; the queue is
  // looked at afresh after every firing.
  while (fire_next(targetMs)) {
  }
  std::uint64_t endMs;
  {
    std::lock_guard lock(mutex_);
    // A callback may have moved time past the target: from 100, advance(50) aims at 150, but a
    // callback at 130 that advances by 40 leaves 170, which must stand.
    nowMs_ = std::max(nowMs_, targetMs);
    endMs = nowMs_;
  }
  tell_followers(endMs);
}

// With no limit, time jumps to the earliest timer however far off; false means none was pending.
bool SimTime::run_next_timer() { return fire_next(UINT64_MAX); }

bool SimTime::fire_next(std::uint64_t limitMs) {
  timing::OneShotQueue::Timer timer{};
  std::uint64_t firingMs;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty() || pending_.earliest_due() > limitMs) return false;
    nowMs_ = std::max(nowMs_, pending_.earliest_due());
    firingMs = nowMs_;
    timer = pending_.pop_earliest();
  }
  // Followers catch up to the firing time first, so whatever the callback does comes after the
  // span they have covered.
  tell_followers(firingMs);
  timer.fire();
  return true;
}

std::size_t SimTime::pending_timers() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void SimTime::add_follower(TimeFollower* follower) {
  std::lock_guard lock(mutex_);
  // A second add is ignored, so a follower is told once per step.
  if (std::find(followers_.begin(), followers_.end(), follower) == followers_.end()) {
    followers_.push_back(follower);
  }
}

void SimTime::remove_follower(TimeFollower* follower) {
  std::lock_guard lock(mutex_);
  followers_.erase(std::remove(followers_.begin(), followers_.end(), follower), followers_.end());
}

int SimTime::active_periods() const {
  std::lock_guard lock(mutex_);
  return periods_.active();
}

}  // namespace platform::sim
