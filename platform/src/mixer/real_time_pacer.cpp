#include <chrono>

#include "mixer/outputs.hpp"

namespace platform::mixer {
namespace {
constexpr auto kTick = std::chrono::milliseconds(10);
}

RealTimePacer::RealTimePacer(Mixer& mixer) : mixer_(mixer), thread_([this] { run(); }) {}

RealTimePacer::~RealTimePacer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// Sleeps to absolute deadlines, and the frame count comes from the time since
// the start, so neither the sleeps' lateness nor rounding builds up.
void RealTimePacer::run() {
  const auto start = std::chrono::steady_clock::now();
  auto deadline = start;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    lock.unlock();
    mixer_.advance_to(static_cast<std::uint64_t>(elapsed.count()));
    lock.lock();
    deadline += kTick;
    wake_.wait_until(lock, deadline, [this] { return stopping_; });
  }
}

}  // namespace platform::mixer
