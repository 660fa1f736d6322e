/*
 * Reads CLOCK_MONOTONIC as whole nanoseconds; now_us drops the remainder, so 1999 ns reads as 1
 * us.
 */
#include <time.h>

#include "real/real_platform.hpp"

namespace platform::real {

std::uint64_t MonotonicClock::now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t MonotonicClock::now_us() const { return now_ns() / 1000; }

}  // namespace platform::real
