// How late the real timer's one-shots fire, beside a bare loop of
// absolute-deadline sleeps on the same clock with the same delays, and what the
// timer thread costs while nothing is scheduled.
//
// BENCH_TIMER_SECONDS sets how long each of the two runs lasts (default 20).

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "platform/real_platform.hpp"

namespace {

using platform::real::MonotonicClock;

struct Run {
  std::vector<std::uint64_t> dueNs;
  std::vector<std::int64_t> lateNs;
  std::size_t next = 0;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::vector<unsigned> delaysMs;
  platform::real::RealTimer* timer = nullptr;
};

// When a one-shot armed now for delayMs is due: the timer counts on
// timeGetTime's millisecond grid.
std::uint64_t due_ns_for(unsigned delayMs) {
  return (MonotonicClock::now_ns() / 1000000u + delayMs) * 1000000u;
}

void on_firing(platform::UINT, platform::UINT, platform::DWORD_PTR user, platform::DWORD_PTR,
               platform::DWORD_PTR) {
  const std::uint64_t nowNs = MonotonicClock::now_ns();
  auto* run = reinterpret_cast<Run*>(user);
  run->lateNs.push_back(static_cast<std::int64_t>(nowNs - run->dueNs.back()));
  if (++run->next < run->delaysMs.size()) {
    const unsigned delay = run->delaysMs[run->next];
    // The due time is taken just before arming, as the timer takes its own.
    run->dueNs.push_back(due_ns_for(delay));
    run->timer->timeSetEvent(delay, 1, on_firing, user, platform::TIME_ONESHOT);
    return;
  }
  std::lock_guard lock(run->mutex);
  run->finished = true;
  run->done.notify_all();
}

double percentile_ms(std::vector<std::int64_t> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return static_cast<double>(values[index]) / 1e6;
}

double max_ms(const std::vector<std::int64_t>& values) {
  return static_cast<double>(*std::max_element(values.begin(), values.end())) / 1e6;
}

double min_ms(const std::vector<std::int64_t>& values) {
  return static_cast<double>(*std::min_element(values.begin(), values.end())) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit =
          bench::take_arguments(argc, argv, "how late the real timer's one-shots fire"))
    return *exit;
  double seconds = 20;
  if (const char* text = std::getenv("BENCH_TIMER_SECONDS")) seconds = std::atof(text);
  if (seconds <= 0) seconds = 20;

  // Random delays of 1 to 50 ms, as many as fill the run.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<unsigned> pick(1, 50);
  std::vector<unsigned> delays;
  for (double totalMs = 0; totalMs < seconds * 1000;) {
    delays.push_back(pick(random));
    totalMs += delays.back();
  }

  platform::real::RealTimer timer;
  Run run;
  run.delaysMs = delays;
  run.timer = &timer;
  run.dueNs.reserve(delays.size());
  run.lateNs.reserve(delays.size());
  run.dueNs.push_back(due_ns_for(delays[0]));
  timer.timeSetEvent(delays[0], 1, on_firing, reinterpret_cast<platform::DWORD_PTR>(&run),
                     platform::TIME_ONESHOT);
  {
    std::unique_lock lock(run.mutex);
    run.done.wait(lock, [&] { return run.finished; });
  }

  // The thread now has nothing scheduled: it must not wake at all.
  const double idleSeconds = 3;
  const std::uint64_t cpuBefore = timer.thread_cpu_ns();
  const std::uint64_t wallBefore = MonotonicClock::now_ns();
  std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
  const std::uint64_t cpuUsed = timer.thread_cpu_ns() - cpuBefore;
  const std::uint64_t wallUsed = MonotonicClock::now_ns() - wallBefore;
  const double idlePct = 100.0 * static_cast<double>(cpuUsed) / static_cast<double>(wallUsed);

  // The same delays as a bare loop of absolute-deadline sleeps on this thread.
  std::vector<std::int64_t> kernelLate;
  kernelLate.reserve(delays.size());
  for (const unsigned delay : delays) {
    const std::uint64_t dueNs = MonotonicClock::now_ns() + delay * 1000000ull;
    const timespec deadline{static_cast<time_t>(dueNs / 1000000000u),
                            static_cast<long>(dueNs % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
    kernelLate.push_back(static_cast<std::int64_t>(MonotonicClock::now_ns() - dueNs));
  }

  const double timerP99 = percentile_ms(run.lateNs, 0.99);
  const double kernelP99 = percentile_ms(kernelLate, 0.99);
  std::printf("BENCH timer_firings %zu count\n", run.lateNs.size());
  std::printf("BENCH timer_late_p50_ms %.4f ms\n", percentile_ms(run.lateNs, 0.50));
  std::printf("BENCH timer_late_p99_ms %.4f ms\n", timerP99);
  std::printf("BENCH timer_late_max_ms %.4f ms\n", max_ms(run.lateNs));
  std::printf("BENCH timer_late_min_ms %.4f ms\n", min_ms(run.lateNs));
  std::printf("BENCH timer_idle_cpu_pct %.5f %%\n", idlePct);
  std::printf("BENCH kernel_late_p50_ms %.4f ms\n", percentile_ms(kernelLate, 0.50));
  std::printf("BENCH kernel_late_p99_ms %.4f ms\n", kernelP99);
  std::printf("BENCH kernel_late_max_ms %.4f ms\n", max_ms(kernelLate));
  std::printf("BENCH kernel_late_min_ms %.4f ms\n", min_ms(kernelLate));
  std::printf("BENCH timer_late_ratio %.3f ratio\n", kernelP99 > 0 ? timerP99 / kernelP99 : 0.0);
  return 0;
}
