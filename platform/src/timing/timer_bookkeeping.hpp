#pragma once
// What the real and the simulated multimedia timer keep alike: the periods
// they offer, the periods begun and not yet ended, and the one-shots waiting
// to fire. Nothing here locks; the timer that holds it guards it with its own
// lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/services.hpp"

namespace platform::timing {

inline constexpr UINT kPeriodMinMs = 1;
inline constexpr UINT kPeriodMaxMs = 1000000;

// timeGetDevCaps for the periods above.
MMRESULT dev_caps(TIMECAPS* caps, UINT capsSize);

// Only one-shots exist: nothing could ever stop a periodic timer.
bool one_shot_request_ok(UINT delayMs, LPTIMECALLBACK callback, UINT eventType);

// Deadlines are kept whatever the period, so the period is only counted, to
// refuse an end without its begin.
class PeriodCount {
 public:
  MMRESULT begin(UINT periodMs);
  MMRESULT end(UINT periodMs);
  // Begins minus ends that succeeded.
  int active() const { return active_; }

 private:
  std::map<UINT, int> begun_;
  int active_ = 0;
};

// Pending one-shots by due time, in the holder's unit, then by the order of
// arming: timers due together fire as armed.
class OneShotQueue {
 public:
  struct Timer {
    UINT id;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
    void fire() const { callback(id, 0, user, 0, 0); }
  };
  struct Armed {
    UINT id;
    bool earliest;  // due before every other pending one
  };

  OneShotQueue();
  Armed arm(std::uint64_t due, LPTIMECALLBACK callback, DWORD_PTR user);
  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }
  // Only when not empty.
  std::uint64_t earliest_due() const { return pending_.front().due; }
  Timer pop_earliest();

 private:
  struct Entry {
    std::uint64_t due;
    std::uint64_t order;  // the count of arms before it
    Timer timer;
  };
  static bool later(const Entry& a, const Entry& b);

  // A heap, earliest first: a player re-arms at every firing, and the heap
  // takes a one-shot and gives it back without a trip to the allocator.
  std::vector<Entry> pending_;
  std::uint64_t armed_ = 0;
  UINT nextId_ = 1;
};

}  // namespace platform::timing
