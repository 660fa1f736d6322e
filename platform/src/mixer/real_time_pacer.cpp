#include <chrono>

#include "mixer/engine.hpp"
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

// Sleeps to absolute deadlines, and the frame count comes from the mixer's
// clock since the start, so neither the sleeps' lateness nor rounding builds
// up, and each buffer call lands at the frame of its own time.
void RealTimePacer::run() {
  Engine& engine = mixer_.engine();
  const Clock& clock = *engine.clock();
  engine.start_clock(clock.now_us());
  auto deadline = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    engine.render_to(clock.now_us());
    lock.lock();
    deadline += kTick;
    wake_.wait_until(lock, deadline, [this] { return stopping_; });
  }
}

}  // namespace platform::mixer
