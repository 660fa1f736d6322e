#include "timing/timer_bookkeeping.hpp"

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
  if (--found->second == 0) begun_.erase(found);
  --active_;
  return TIMERR_NOERROR;
}

OneShotQueue::Armed OneShotQueue::arm(std::uint64_t due, LPTIMECALLBACK callback, DWORD_PTR user) {
  const UINT id = nextId_;
  nextId_ = nextId_ == 0xFFFFFFFFu ? 1 : nextId_ + 1;
  const auto placed = pending_.emplace(Key{due, armed_++}, Timer{id, callback, user});
  return {id, placed.first == pending_.begin()};
}

OneShotQueue::Timer OneShotQueue::pop_earliest() {
  const Timer timer = pending_.begin()->second;
  pending_.erase(pending_.begin());
  return timer;
}

}  // namespace platform::timing
