#pragma once
// What the timing benches share: percentiles, the bare kernel sleep they
// compare the timer against, set up on its thread as the timer's own thread is,
// and the lines each run reports.

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

inline std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// As the real timer's thread: named, and woken at its deadline rather than
// batched with later ones (a timer slack of 1 ns).
inline void set_up_like_the_timer_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// Sleeps to an absolute deadline on the monotonic clock; how late it woke, in ms.
inline double bare_sleep_until(std::uint64_t deadlineNs) {
  const timespec deadline{static_cast<time_t>(deadlineNs / 1000000000u),
                          static_cast<long>(deadlineNs % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
  }
  return static_cast<double>(monotonic_ns() - deadlineNs) / 1e6;
}

inline unsigned count_from_environment(const char* name, unsigned fallback, unsigned least) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  return std::max(least, static_cast<unsigned>(std::atoi(text)));
}

// One run's figures: ours and the baseline's, as BENCH lines named
// <prefix>_run<N>_..., and their ratio of 99th percentiles, which it returns.
inline double report_run(const char* prefix, unsigned run, const std::vector<double>& oursMs,
                         const std::vector<double>& kernelMs) {
  const std::string name = std::string(prefix) + "_run" + std::to_string(run);
  const double ours = percentile(oursMs, 0.99);
  const double kernel = percentile(kernelMs, 0.99);
  const double ratio = kernel > 0.0 ? ours / kernel : 0.0;
  std::printf("BENCH %s_samples %zu count\n", name.c_str(), oursMs.size());
  std::printf("BENCH %s_late_p50_ms %.4f ms\n", name.c_str(), percentile(oursMs, 0.5));
  std::printf("BENCH %s_late_p99_ms %.4f ms\n", name.c_str(), ours);
  std::printf("BENCH %s_kernel_late_p50_ms %.4f ms\n", name.c_str(), percentile(kernelMs, 0.5));
  std::printf("BENCH %s_kernel_late_p99_ms %.4f ms\n", name.c_str(), kernel);
  std::printf("BENCH %s_late_ratio %.3f ratio\n", name.c_str(), ratio);
  std::fflush(stdout);
  return ratio;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

}  // namespace bench
