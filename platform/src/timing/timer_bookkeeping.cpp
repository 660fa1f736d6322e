/*
 * Checks timer requests, counts begun periods and keeps pending one-shots in a binary heap over a
 * vector. arm and pop_earliest must order that heap by the same function, later, or its front is
 * no longer the earliest.
 */
#include "timing/timer_bookkeeping.hpp"

#include <algorithm>

namespace platform::timing {

MMRESULT dev_caps(TIMECAPS* caps, UINT capsSize) {
  if (caps == nullptr || capsSize < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = kPeriodMinMs;
  caps->wPeriodMax = kPeriodMaxMs;
  return TIMERR_NOERROR;
}

bool one_shot_request_ok(UINT delayMs, LPTIMECALLBACK callback, UINT eventType) {
  if (callback == nullptr || eventType != TIME_ONESHOT) return false;
  return delayMs >= kPeriodMinMs && delayMs <= kPeriodMaxMs;
}

MMRESULT PeriodCount::begin(UINT periodMs) {
  if (periodMs < kPeriodMinMs || periodMs > kPeriodMaxMs) return TIMERR_NOCANDO;
  ++begun_[periodMs];
  ++active_;
  return TIMERR_NOERROR;
}

MMRESULT PeriodCount::end(UINT periodMs) {
  const auto found = begun_.find(periodMs);
  if (found == begun_.end()) return TIMERR_NOCANDO;
  // Erased at zero, so the lookup above refuses an unmatched end: after two begins of 5, a third
  // end of 5 gets TIMERR_NOCANDO.
  if (--found->second == 0) begun_.erase(found);
  --active_;
  return TIMERR_NOERROR;
}

// Room for the few one-shots a player and its host keep pending at once.
OneShotQueue::OneShotQueue() { pending_.reserve(8); }

// The standard heap keeps its greatest element in front; with "later" as "less", that is the entry
// due first.
bool OneShotQueue::later(const Entry& a, const Entry& b) {
  return a.due != b.due ? a.due > b.due : a.order > b.order;
}

OneShotQueue::Armed OneShotQueue::arm(std::uint64_t due, LPTIMECALLBACK callback, DWORD_PTR user) {
  const UINT id = nextId_;
  // Skips 0 at the wrap, because timeSetEvent returns 0 for failure.
  nextId_ = nextId_ == 0xFFFFFFFFu ? 1 : nextId_ + 1;
  const std::uint64_t order = armed_++;
  // Every pending one was armed before it, so it comes first only when it is
  // due strictly earlier.
  const bool earliest = pending_.empty() || due < pending_.front().due;
  pending_.push_back({due, order, Timer{id, callback, user}});
  std::push_heap(pending_.begin(), pending_.end(), later);
  return {id, earliest};
}

OneShotQueue::Timer OneShotQueue::pop_earliest() {
  // Needs a non-empty queue; moves the earliest entry to the back, where it can be removed.
  std::pop_heap(pending_.begin(), pending_.end(), later);
  const Timer timer = pending_.back().timer;
  pending_.pop_back();
  return timer;
}

}  // namespace platform::timing
