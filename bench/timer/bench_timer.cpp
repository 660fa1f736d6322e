// How late the real timer's one-shots fire, beside a bare absolute-deadline
// sleep of the kernel's, and what the timer thread costs while nothing is
// scheduled. The two take turns delay by delay, with the same delays, each on a
// thread of its own set up alike (timer slack 1 ns), each due on timeGetTime's
// millisecond grid; a run is BENCH_TIMER_SAMPLES delays of 1 to 8 ms (default
// 2000) on each side, and there are BENCH_TIMER_RUNS runs (default 5).
//
// Every run's figures come out as timer_run<N>_...; the headline
// timer_late_ratio is the median of the runs' ratios of 99th percentiles (ours
// over the kernel's), and the percentiles without a run number pool all runs.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "bench/support/lateness.hpp"
#include "real/real_platform.hpp"

namespace {

using platform::real::MonotonicClock;

// When a wait of delayMs begun now is due: on timeGetTime's millisecond grid,
// as the timer counts.
std::uint64_t due_ns_for(unsigned delayMs) {
  return (MonotonicClock::now_ns() / 1000000u + delayMs) * 1000000u;
}

// One side's turn at a time: the main thread hands a delay over and waits
// until that side has woken and measured.
struct Turn {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned delayMs = 0;  // 0: no turn pending
  bool quit = false;
  double lateMs = 0.0;
  std::uint64_t dueNs = 0;

  void finish(double late) {
    std::lock_guard lock(mutex);
    lateMs = late;
    delayMs = 0;
    changed.notify_all();
  }
  double wait_done() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return delayMs == 0; });
    return lateMs;
  }
};

void on_firing(platform::UINT, platform::UINT, platform::DWORD_PTR user, platform::DWORD_PTR,
               platform::DWORD_PTR) {
  auto* turn = reinterpret_cast<Turn*>(user);
  turn->finish(static_cast<double>(MonotonicClock::now_ns() - turn->dueNs) / 1e6);
}

// The kernel alone, on a thread like the timer's.
void bare_sleeper(Turn& turn) {
  bench::set_up_like_the_timer_thread("bare-sleep");
  std::unique_lock lock(turn.mutex);
  for (;;) {
    turn.changed.wait(lock, [&] { return turn.delayMs != 0 || turn.quit; });
    if (turn.quit) return;
    const std::uint64_t dueNs = due_ns_for(turn.delayMs);
    lock.unlock();
    const double late = bench::bare_sleep_until(dueNs);
    lock.lock();
    turn.lateMs = late;
    turn.delayMs = 0;
    turn.changed.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = bench::take_arguments(
          argc, argv, "how late the real timer's one-shots fire, beside a bare kernel sleep"))
    return *exit;
  const unsigned samples = bench::count_from_environment("BENCH_TIMER_SAMPLES", 2000, 10);
  const unsigned runs = bench::count_from_environment("BENCH_TIMER_RUNS", 5, 1);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<unsigned> pick(1, 8);

  platform::real::RealTimer timer;
  Turn ours;
  Turn kernel;
  std::thread sleeper([&] { bare_sleeper(kernel); });
  std::vector<double> allOurs;
  std::vector<double> allKernel;
  std::vector<double> ratios;
  for (unsigned run = 1; run <= runs; ++run) {
    std::vector<double> oursMs;
    std::vector<double> kernelMs;
    for (unsigned i = 0; i < samples; ++i) {
      const unsigned delay = pick(random);
      {
        std::lock_guard lock(ours.mutex);
        ours.delayMs = delay;
        // The due time is taken just before arming, as the timer takes its own.
        ours.dueNs = due_ns_for(delay);
      }
      timer.timeSetEvent(delay, 1, on_firing, reinterpret_cast<platform::DWORD_PTR>(&ours),
                         platform::TIME_ONESHOT);
      oursMs.push_back(ours.wait_done());
      {
        std::lock_guard lock(kernel.mutex);
        kernel.delayMs = delay;
      }
      kernel.changed.notify_all();
      kernelMs.push_back(kernel.wait_done());
    }
    ratios.push_back(bench::report_run("timer", run, oursMs, kernelMs));
    allOurs.insert(allOurs.end(), oursMs.begin(), oursMs.end());
    allKernel.insert(allKernel.end(), kernelMs.begin(), kernelMs.end());
  }
  {
    std::lock_guard lock(kernel.mutex);
    kernel.quit = true;
  }
  kernel.changed.notify_all();
  sleeper.join();

  // The thread now has nothing scheduled: it must not wake at all.
  const double idleSeconds = 3;
  const std::uint64_t cpuBefore = timer.thread_cpu_ns();
  const std::uint64_t wallBefore = MonotonicClock::now_ns();
  std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
  const std::uint64_t cpuUsed = timer.thread_cpu_ns() - cpuBefore;
  const std::uint64_t wallUsed = MonotonicClock::now_ns() - wallBefore;
  const double idlePct = 100.0 * static_cast<double>(cpuUsed) / static_cast<double>(wallUsed);

  std::printf("BENCH timer_firings %zu count\n", allOurs.size());
  std::printf("BENCH timer_late_p50_ms %.4f ms\n", bench::percentile(allOurs, 0.50));
  std::printf("BENCH timer_late_p99_ms %.4f ms\n", bench::percentile(allOurs, 0.99));
  std::printf("BENCH timer_late_max_ms %.4f ms\n", bench::percentile(allOurs, 1.0));
  std::printf("BENCH timer_late_min_ms %.4f ms\n", bench::percentile(allOurs, 0.0));
  std::printf("BENCH timer_idle_cpu_pct %.5f %%\n", idlePct);
  std::printf("BENCH kernel_late_p50_ms %.4f ms\n", bench::percentile(allKernel, 0.50));
  std::printf("BENCH kernel_late_p99_ms %.4f ms\n", bench::percentile(allKernel, 0.99));
  std::printf("BENCH kernel_late_max_ms %.4f ms\n", bench::percentile(allKernel, 1.0));
  std::printf("BENCH kernel_late_min_ms %.4f ms\n", bench::percentile(allKernel, 0.0));
  std::printf("BENCH timer_late_ratio %.3f ratio\n", bench::median(ratios));
  return 0;
}
