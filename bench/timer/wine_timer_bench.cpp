// How late the Windows build's one-shots fire on the system's multimedia
// timer (under Wine here), beside the bare kernel sleep with the same delays,
// measured as bench_timer measures ours on Linux: random delays of 1 to 8 ms,
// the timer and the sleep taking turns delay by delay, each from its own start.
//
// BENCH_TIMER_SAMPLES (default 2000) delays a side per run, BENCH_TIMER_RUNS
// (default 5) runs; the headline ratio is the median of the runs'.

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/win32_platform.hpp"

namespace {

// An unset, non-numeric or too small value gives the fallback, not the least: with 2000 and 10,
// "5" yields 2000.
unsigned count_from_environment(const char* name, unsigned fallback, unsigned least) {
  const char* text = std::getenv(name);
  const long value = text != nullptr ? std::atol(text) : 0;
  return value >= static_cast<long>(least) ? static_cast<unsigned>(value) : fallback;
}

// Sorts its own copy and rounds the position down: of 2000 values, 0.99 picks index 1979 (0.99 *
// 1999 = 1979.01). `values` must not be empty, since size() - 1 would wrap.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Shared by the main thread and the timer's callback for one shot. The mutex guards `done` and
// `atUs`; `clock` is set before the timer is armed.
struct Firing {
  std::mutex mutex;
  std::condition_variable fired;
  bool done = false;
  std::uint64_t atUs = 0;
  platform::Clock* clock = nullptr;
};

void on_firing(platform::UINT, platform::UINT, platform::DWORD_PTR user, platform::DWORD_PTR,
               platform::DWORD_PTR) {
  auto* firing = reinterpret_cast<Firing*>(user);
  // Read before taking the mutex, so that waiting for the lock doesn't count as lateness.
  const std::uint64_t nowUs = firing->clock->now_us();
  std::lock_guard lock(firing->mutex);
  firing->atUs = nowUs;
  firing->done = true;
  // Notified with the lock still held: the waiter can't return, and end the life of this Firing,
  // before the call is through.
  firing->fired.notify_all();
}

// Converted before subtracting, because an early firing would wrap in unsigned arithmetic: 4980
// against 5000 gives -0.02 ms.
double late_ms(std::uint64_t atUs, std::uint64_t dueUs) {
  return (static_cast<double>(atUs) - static_cast<double>(dueUs)) / 1000.0;
}

}  // namespace

int main() {
  const unsigned samples = count_from_environment("BENCH_TIMER_SAMPLES", 2000, 10);
  const unsigned runs = count_from_environment("BENCH_TIMER_RUNS", 5, 1);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<unsigned> pick(1, 8);

  const std::unique_ptr<platform::Clock> clock = platform::win32::make_clock();
  const std::unique_ptr<platform::MultimediaTimer> timer = platform::win32::make_timer();
  const std::unique_ptr<platform::Kernel> kernel = platform::win32::make_kernel();
  // Asks the system for 1 ms timer resolution over all the runs; timeEndPeriod with the same value
  // gives it back.
  timer->timeBeginPeriod(1);
  std::vector<double> ratios;
  std::vector<double> allTimer;
  for (unsigned run = 1; run <= runs; ++run) {
    std::vector<double> timerLate;
    std::vector<double> sleepLate;
    for (unsigned i = 0; i < samples; ++i) {
      const unsigned delay = pick(random);
      Firing firing;
      firing.clock = clock.get();
      // Taken before arming, so the cost of the timeSetEvent call is part of the measured
      // lateness.
      const std::uint64_t dueUs = clock->now_us() + delay * 1000ull;
      timer->timeSetEvent(delay, 1, on_firing, reinterpret_cast<platform::DWORD_PTR>(&firing),
                          platform::TIME_ONESHOT);
      {
        std::unique_lock lock(firing.mutex);
        // The predicate covers a shot that fires before the wait begins, whose notification would
        // otherwise be missed.
        firing.fired.wait(lock, [&] { return firing.done; });
      }
      timerLate.push_back(late_ms(firing.atUs, dueUs));

      // A fresh start, so the timer's lateness doesn't carry over into the sleep's figure.
      const std::uint64_t sleepDueUs = clock->now_us() + delay * 1000ull;
      kernel->Sleep(delay);
      sleepLate.push_back(late_ms(clock->now_us(), sleepDueUs));
    }
    const double timerP99 = percentile(timerLate, 0.99);
    const double sleepP99 = percentile(sleepLate, 0.99);
    std::printf("BENCH wine_timer_run%u_late_p99_ms %.4f ms\n", run, timerP99);
    std::printf("BENCH wine_sleep_run%u_late_p99_ms %.4f ms\n", run, sleepP99);
    // A sleep percentile of zero or below gives no meaningful quotient, so that run enters the
    // median as 0.
    ratios.push_back(sleepP99 > 0 ? timerP99 / sleepP99 : 0.0);
    allTimer.insert(allTimer.end(), timerLate.begin(), timerLate.end());
  }
  timer->timeEndPeriod(1);
  std::printf("BENCH wine_timer_firings %zu count\n", allTimer.size());
  std::printf("BENCH wine_timer_late_p50_ms %.4f ms\n", percentile(allTimer, 0.50));
  std::printf("BENCH wine_timer_late_p99_ms %.4f ms\n", percentile(allTimer, 0.99));
  std::printf("BENCH wine_timer_late_max_ms %.4f ms\n", percentile(allTimer, 1.0));
  // With the default 5 runs this is the middle ratio, index 2; an even count takes the lower of
  // the two middle ones.
  std::printf("BENCH wine_timer_late_ratio %.3f ratio\n", percentile(ratios, 0.5));
  return 0;
}
