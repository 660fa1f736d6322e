// How closely the player keeps time on the real timer, beside the kernel's
// bare sleep. A generated dense song (notes 2 to 10 ms apart, a chord now and
// then, a tempo change every few seconds) is played into a recording MIDI
// output on the monotonic clock; each message's send time is compared with its
// due time from the same song on the simulated clock. Halfway between each two
// due times, a thread set up as the timer's own (timer slack 1 ns) sleeps to
// that deadline on the same millisecond grid: the player and the bare sleep
// take turns, delay by delay, over the same stretch of time. A run is the whole
// song (about 2000 due times); BENCH_PLAY_RUNS runs (default 5).
//
//   BENCH play_run<N>_...: each run, ours being the first message at each due
//         time against the bare sleep's wake at each deadline
//   BENCH play_late_ratio: the median of the runs' ratios of 99th percentiles
//   BENCH play_messages, play_late_p50_ms, play_late_p99_ms, play_late_max_ms,
//         play_early_max_ms: every message of every run; kernel_late_p99_ms:
//         every deadline of every run
//   BENCH play_cpu_pct: the timer thread's CPU over the time played, the
//         median of the runs with _min and _max; play_cpu_ratio: the timer
//         thread's CPU per firing over the bare sleep's CPU per wake in the same
//         run, the median of the runs with _min and _max; play_cpu_floor_pct:
//         what play_cpu_pct would be if every firing cost no more than a bare
//         wake, the least any timer waking at each due time could reach here

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "bench/support/lateness.hpp"
#include "midi/player.hpp"
#include "platform/sim_platform.hpp"
#include "real/real_platform.hpp"
#include "sim/recording_midi_out.hpp"

namespace {

constexpr std::uint16_t kTicksPerQuarter = 480;
constexpr std::int32_t kResolutionMs = 1;

class OneSong final : public midi::SongSource {
 public:
  explicit OneSong(const std::vector<midi::EventRecord>& events) : events_(events) {}
  bool find_song(std::int32_t, midi::SongView& song) const override {
    song.events = events_.data();
    song.eventCount = static_cast<std::uint32_t>(events_.size());
    song.ticksPerQuarter = kTicksPerQuarter;
    return true;
  }
  void release_songs() override {}

 private:
  const std::vector<midi::EventRecord>& events_;
};

midi::EventRecord make_short(std::uint32_t ticks, std::uint32_t message) {
  midi::EventRecord event;
  event.ticks = ticks;
  event.kind = midi::ShortMessage;
  event.message = message;
  return event;
}

// About 13 seconds: notes 2 to 10 ms apart (over 2000 of them), a chord now
// and then, and a tempo change every few seconds.
std::vector<midi::EventRecord> generate_song() {
  std::mt19937 random(7u);
  std::uniform_int_distribution<int> gapMs(2, 10);
  std::uniform_int_distribution<int> key(40, 90);
  std::uniform_int_distribution<int> chance(0, 9);
  const double tempos[] = {120.0, 96.0, 150.0, 132.0, 100.0, 144.0};
  std::vector<midi::EventRecord> events;
  double bpm = 120.0;
  double elapsedMs = 0.0;
  double nextTempoMs = 3000.0;
  int tempoIndex = 0;
  std::uint32_t pendingTicks = 0;
  while (elapsedMs < 13000.0) {
    const double msPerTick = 60000.0 / (bpm * kTicksPerQuarter);
    const int gap = gapMs(random);
    pendingTicks += static_cast<std::uint32_t>(gap / msPerTick + 0.5);
    elapsedMs += gap;
    if (elapsedMs >= nextTempoMs) {
      midi::EventRecord tempo;
      tempo.ticks = pendingTicks;
      tempo.kind = midi::Tempo;
      bpm = tempos[++tempoIndex % 6];
      tempo.bpm = bpm;
      events.push_back(std::move(tempo));
      pendingTicks = 0;
      nextTempoMs += 3000.0;
    }
    const int notes = chance(random) == 0 ? 3 : 1;
    for (int i = 0; i < notes; ++i) {
      const auto k = static_cast<std::uint32_t>(key(random) + 4 * i);
      events.push_back(make_short(i == 0 ? pendingTicks : 0, 0x90u | (k << 8) | (0x50u << 16)));
    }
    pendingTicks = 0;
  }
  return events;
}

std::vector<std::uint64_t> short_times(const std::vector<platform::sim::MidiRecord>& log,
                                       bool microseconds) {
  std::vector<std::uint64_t> times;
  for (const auto& record : log) {
    if (record.kind == platform::sim::MidiRecord::Kind::Short) {
      times.push_back(microseconds ? record.timeUs : record.timeMs);
    }
  }
  return times;
}

struct RunResult {
  std::vector<double> lateMs;    // every message
  std::vector<double> firstMs;   // the first message at each due time
  std::vector<double> kernelMs;  // the bare sleep, at each deadline between
  double earlyMaxMs = 0.0;
  std::uint64_t cpuNs = 0;
  std::uint64_t firings = 0;
  std::uint64_t wallNs = 0;
  std::uint64_t bareCpuNs = 0;
  std::uint64_t bareWakes = 0;
};

std::uint64_t thread_cpu_ns() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<std::uint64_t>(used.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(used.tv_nsec);
}

// Plays the song once on the real timer with the bare sleep beside it; false
// when the song did not play as due.
bool play_once(OneSong& song, const std::vector<std::uint64_t>& dueMs, RunResult& result) {
  platform::real::MonotonicClock clock;
  platform::RecordingMidiOut midi(clock);
  platform::real::RealTimer timer;
  platform::real::RealKernel kernel;
  platform::sim::SimPlatform unusedSound;  // the player never calls the sound device
  midi::Player player({midi, timer, kernel, unusedSound.sound()}, song);
  if (player.init() != SONVEL_INIT_OPENED) {
    std::fprintf(stderr, "bench_playback: the recording MIDI output did not open\n");
    return false;
  }
  if (player.play(1, 0, kResolutionMs) != 0) {
    std::fprintf(stderr, "bench_playback: play failed on the real timer\n");
    return false;
  }
  // What Play's own reset sent is not part of the song.
  const std::size_t resetMessages = short_times(midi.snapshot(), true).size();
  // Play took dueTime from timeGetTime, the monotonic clock in whole ms; the
  // first firing is 10 ms away, so nothing else writes it yet. The simulated
  // due times are measured from it as the real ones are.
  const std::uint64_t startUs = std::uint64_t{player.dueTime} * 1000u;
  std::thread sleeper([&] {
    bench::set_up_like_the_timer_thread("bare-sleep");
    result.kernelMs.reserve(dueMs.size());
    const std::uint64_t cpuBeforeNs = thread_cpu_ns();
    for (std::size_t i = 0; i + 1 < dueMs.size(); ++i) {
      const std::uint64_t gap = dueMs[i + 1] - dueMs[i];
      if (gap < 2) continue;  // no whole millisecond between the two
      const std::uint64_t deadlineMs = dueMs[i] + gap / 2;
      result.kernelMs.push_back(bench::bare_sleep_until((startUs + deadlineMs * 1000u) * 1000u));
    }
    result.bareCpuNs = thread_cpu_ns() - cpuBeforeNs;
    result.bareWakes = result.kernelMs.size();
  });
  const std::uint64_t cpuBeforeNs = timer.thread_cpu_ns();
  const std::uint64_t firingsBefore = timer.firings();
  const auto wallBefore = std::chrono::steady_clock::now();
  while (player.load_state() != midi::Stopped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  result.wallNs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - wallBefore)
                                                 .count());
  result.cpuNs = timer.thread_cpu_ns() - cpuBeforeNs;
  result.firings = timer.firings() - firingsBefore;
  sleeper.join();
  std::vector<std::uint64_t> sentUs = short_times(midi.snapshot(), true);
  sentUs.erase(sentUs.begin(), sentUs.begin() + static_cast<std::ptrdiff_t>(resetMessages));
  player.stop(0);
  player.exit();
  if (sentUs.size() < dueMs.size()) {
    std::fprintf(stderr, "bench_playback: %zu messages sent, %zu due\n", sentUs.size(),
                 dueMs.size());
    return false;
  }
  for (std::size_t i = 0; i < dueMs.size(); ++i) {
    const double offsetMs =
        (static_cast<double>(sentUs[i]) - static_cast<double>(startUs + dueMs[i] * 1000u)) / 1000.0;
    result.lateMs.push_back(std::max(offsetMs, 0.0));
    result.earlyMaxMs = std::max(result.earlyMaxMs, -offsetMs);
    if (i == 0 || dueMs[i] != dueMs[i - 1]) result.firstMs.push_back(std::max(offsetMs, 0.0));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = bench::take_arguments(
          argc, argv,
          "how closely the player keeps time on the real timer, beside a bare kernel sleep"))
    return *exit;
  const unsigned runs = bench::count_from_environment("BENCH_PLAY_RUNS", 5, 1);
  const std::vector<midi::EventRecord> events = generate_song();
  OneSong song(events);

  // Due times on the simulated clock, relative to the moment Play took its time.
  std::vector<std::uint64_t> dueMs;
  {
    platform::sim::SimPlatform sim;
    midi::Player player(sim.services(), song);
    if (player.init() != SONVEL_INIT_OPENED || player.play(1, 0, kResolutionMs) != 0) {
      std::fprintf(stderr, "bench_playback: the song did not start on the simulated clock\n");
      return 1;
    }
    sim.clear_midi_log();
    const std::uint64_t startMs = sim.now_ms();
    while (player.load_state() != midi::Stopped) sim.advance(100);
    for (std::uint64_t ms : short_times(sim.midi_log(), false)) dueMs.push_back(ms - startMs);
    player.exit();
  }

  std::vector<double> lateMs;
  std::vector<double> kernelMs;
  std::vector<double> ratios;
  std::vector<double> cpuPcts;
  std::vector<double> cpuRatios;
  std::vector<double> floorPcts;
  double earlyMaxMs = 0.0;
  for (unsigned run = 1; run <= runs; ++run) {
    RunResult result;
    if (!play_once(song, dueMs, result)) return 1;
    if (result.firings == 0 || result.bareWakes == 0 || result.bareCpuNs == 0) {
      std::fprintf(stderr, "bench_playback: no firing or no bare wake to compare\n");
      return 1;
    }
    ratios.push_back(bench::report_run("play", run, result.firstMs, result.kernelMs));
    lateMs.insert(lateMs.end(), result.lateMs.begin(), result.lateMs.end());
    kernelMs.insert(kernelMs.end(), result.kernelMs.begin(), result.kernelMs.end());
    earlyMaxMs = std::max(earlyMaxMs, result.earlyMaxMs);
    const double wallNs = static_cast<double>(result.wallNs);
    const double perFiringNs =
        static_cast<double>(result.cpuNs) / static_cast<double>(result.firings);
    const double perWakeNs =
        static_cast<double>(result.bareCpuNs) / static_cast<double>(result.bareWakes);
    cpuPcts.push_back(100.0 * static_cast<double>(result.cpuNs) / wallNs);
    cpuRatios.push_back(perFiringNs / perWakeNs);
    floorPcts.push_back(100.0 * perWakeNs * static_cast<double>(result.firings) / wallNs);
    const std::string name = "play_run" + std::to_string(run);
    std::printf("BENCH %s_firings %llu count\n", name.c_str(),
                static_cast<unsigned long long>(result.firings));
    std::printf("BENCH %s_cpu_us_per_firing %.2f us\n", name.c_str(), perFiringNs / 1000.0);
    std::printf("BENCH %s_bare_cpu_us_per_wake %.2f us\n", name.c_str(), perWakeNs / 1000.0);
    std::printf("BENCH %s_cpu_ratio %.3f ratio\n", name.c_str(), cpuRatios.back());
    std::fflush(stdout);
  }
  const auto spread = [](const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("BENCH %s %.4f %s\n", name, bench::median(values), unit);
    std::printf("BENCH %s_min %.4f %s\n", name, *std::min_element(values.begin(), values.end()),
                unit);
    std::printf("BENCH %s_max %.4f %s\n", name, *std::max_element(values.begin(), values.end()),
                unit);
  };

  std::printf("BENCH play_messages %zu count\n", lateMs.size());
  std::printf("BENCH play_late_p50_ms %.3f ms\n", bench::percentile(lateMs, 0.50));
  std::printf("BENCH play_late_p99_ms %.3f ms\n", bench::percentile(lateMs, 0.99));
  std::printf("BENCH play_late_max_ms %.3f ms\n", bench::percentile(lateMs, 1.0));
  std::printf("BENCH play_early_max_ms %.3f ms\n", earlyMaxMs);
  spread("play_cpu_pct", cpuPcts, "%");
  spread("play_cpu_ratio", cpuRatios, "ratio");
  spread("play_cpu_floor_pct", floorPcts, "%");
  std::printf("BENCH kernel_late_p99_ms %.3f ms\n", bench::percentile(kernelMs, 0.99));
  std::printf("BENCH play_late_ratio %.3f ratio\n", bench::median(ratios));
  return 0;
}
