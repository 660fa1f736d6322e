#pragma once
// Virtual time: a millisecond count that moves only when someone lets time
// pass, and the one-shot timers that fire on the thread that lets it pass.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/services.hpp"
#include "platform/sim_platform.hpp"
#include "timing/timer_bookkeeping.hpp"

namespace platform::sim {

class SimTime final : public Clock, public MultimediaTimer {
 public:
  SimTime(std::uint64_t startMs, FaultPlan& faults);

  std::uint64_t now_us() const override;
  std::uint64_t now_ms() const;

  MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT capsSize) override;
  MMRESULT timeBeginPeriod(UINT periodMs) override;
  MMRESULT timeEndPeriod(UINT periodMs) override;
  UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                    UINT eventType) override;
  DWORD timeGetTime() override;

  void advance(std::uint64_t ms);
  bool run_next_timer();
  std::size_t pending_timers() const;
  void add_follower(TimeFollower* follower);
  void remove_follower(TimeFollower* follower);
  int active_periods() const;

 private:
  void tell_followers(std::uint64_t nowMs);
  // Fires the earliest timer when it is due by limitMs, time having moved to
  // it first; false when none is. No lock is held while the callback runs.
  bool fire_next(std::uint64_t limitMs);

  FaultPlan& faults_;
  mutable std::mutex mutex_;
  std::uint64_t nowMs_;
  timing::OneShotQueue pending_;  // due in virtual ms
  timing::PeriodCount periods_;
  std::vector<TimeFollower*> followers_;
};

}  // namespace platform::sim
