#include "platform/win32_platform.hpp"

// The system's headers come after ours: they define macros named like the
// constants that ours declare.
#include <windows.h>

namespace platform::win32 {

namespace {

class PerformanceClock final : public Clock {
 public:
  PerformanceClock() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    ticksPerSecond_ = static_cast<std::uint64_t>(frequency.QuadPart);
  }

  std::uint64_t now_us() const override {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return ticks / ticksPerSecond_ * 1000000u +
           ticks % ticksPerSecond_ * 1000000u / ticksPerSecond_;
  }

 private:
  std::uint64_t ticksPerSecond_ = 1;
};

}  // namespace

std::unique_ptr<Clock> make_clock() { return std::make_unique<PerformanceClock>(); }

}  // namespace platform::win32
