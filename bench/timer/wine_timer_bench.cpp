// How late the Windows build's one-shots fire on the system's multimedia
// timer (under Wine here), beside a bare loop of Sleep calls with the same
// delays: the same measure as bench_timer's on Linux.
//
// BENCH_TIMER_SECONDS sets how long each of the two runs lasts (default 20).

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/win32_platform.hpp"

namespace {

struct Run {
  std::vector<unsigned> delaysMs;
  std::vector<double> lateMs;
  std::size_t next = 0;
  std::uint64_t dueUs = 0;
  platform::Clock* clock = nullptr;
  platform::MultimediaTimer* timer = nullptr;
  std::atomic<bool> finished{false};
};

void on_firing(platform::UINT, platform::UINT, platform::DWORD_PTR user, platform::DWORD_PTR,
               platform::DWORD_PTR) {
  auto* run = reinterpret_cast<Run*>(user);
  const std::uint64_t nowUs = run->clock->now_us();
  run->lateMs.push_back((static_cast<double>(nowUs) - static_cast<double>(run->dueUs)) / 1000.0);
  if (++run->next < run->delaysMs.size()) {
    const unsigned delay = run->delaysMs[run->next];
    run->dueUs = nowUs + delay * 1000ull;
    run->timer->timeSetEvent(delay, 1, on_firing, user, platform::TIME_ONESHOT);
    return;
  }
  run->finished = true;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  double seconds = 20;
  if (const char* text = std::getenv("BENCH_TIMER_SECONDS")) seconds = std::atof(text);
  if (seconds <= 0) seconds = 20;
  std::mt19937 random(20240611);
  std::uniform_int_distribution<unsigned> pick(1, 50);
  std::vector<unsigned> delays;
  for (double totalMs = 0; totalMs < seconds * 1000;) {
    delays.push_back(pick(random));
    totalMs += delays.back();
  }

  const std::unique_ptr<platform::Clock> clock = platform::win32::make_clock();
  const std::unique_ptr<platform::MultimediaTimer> timer = platform::win32::make_timer();
  const std::unique_ptr<platform::Kernel> kernel = platform::win32::make_kernel();
  timer->timeBeginPeriod(1);
  Run run;
  run.delaysMs = delays;
  run.clock = clock.get();
  run.timer = timer.get();
  run.lateMs.reserve(delays.size());
  run.dueUs = clock->now_us() + delays[0] * 1000ull;
  timer->timeSetEvent(delays[0], 1, on_firing, reinterpret_cast<platform::DWORD_PTR>(&run),
                      platform::TIME_ONESHOT);
  while (!run.finished) kernel->Sleep(50);

  // The same delays as bare sleeps on this thread, each from its own start.
  std::vector<double> sleepLate;
  sleepLate.reserve(delays.size());
  for (const unsigned delay : delays) {
    const std::uint64_t dueUs = clock->now_us() + delay * 1000ull;
    kernel->Sleep(delay);
    sleepLate.push_back((static_cast<double>(clock->now_us()) - static_cast<double>(dueUs)) /
                        1000.0);
  }
  timer->timeEndPeriod(1);

  const double timerP99 = percentile(run.lateMs, 0.99);
  const double sleepP99 = percentile(sleepLate, 0.99);
  std::printf("BENCH wine_timer_firings %zu count\n", run.lateMs.size());
  std::printf("BENCH wine_timer_late_p50_ms %.4f ms\n", percentile(run.lateMs, 0.50));
  std::printf("BENCH wine_timer_late_p99_ms %.4f ms\n", timerP99);
  std::printf("BENCH wine_timer_late_max_ms %.4f ms\n", percentile(run.lateMs, 1.0));
  std::printf("BENCH wine_timer_late_min_ms %.4f ms\n", percentile(run.lateMs, 0.0));
  std::printf("BENCH wine_sleep_late_p50_ms %.4f ms\n", percentile(sleepLate, 0.50));
  std::printf("BENCH wine_sleep_late_p99_ms %.4f ms\n", sleepP99);
  std::printf("BENCH wine_timer_late_ratio %.3f ratio\n", sleepP99 > 0 ? timerP99 / sleepP99 : 0.0);
  return 0;
}
