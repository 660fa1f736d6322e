// How closely the player keeps time on the real timer. A generated dense song
// is played into a recording MIDI output on the monotonic clock; each message's
// send time is compared with its due time from the same song on the simulated
// clock. A bare absolute-deadline sleep loop over the same schedule, in the
// same run, shows what the kernel alone gives.
//
//   BENCH play_late_p50_ms, play_late_p99_ms, play_late_max_ms, play_early_max_ms,
//         play_cpu_pct, kernel_late_p99_ms, play_late_ratio

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "midi/player.hpp"
#include "platform/real_platform.hpp"
#include "platform/recording_midi_out.hpp"
#include "platform/sim_platform.hpp"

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

// About 22 seconds: notes 1 to 200 ms apart, a chord now and then, and a tempo
// change every few seconds.
std::vector<midi::EventRecord> generate_song() {
  std::mt19937 random(7u);
  std::uniform_int_distribution<int> gapMs(1, 200);
  std::uniform_int_distribution<int> key(40, 90);
  std::uniform_int_distribution<int> chance(0, 9);
  const double tempos[] = {120.0, 96.0, 150.0, 132.0, 100.0, 144.0};
  std::vector<midi::EventRecord> events;
  double bpm = 120.0;
  double elapsedMs = 0.0;
  double nextTempoMs = 3000.0;
  int tempoIndex = 0;
  std::uint32_t pendingTicks = 0;
  while (elapsedMs < 22000.0) {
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

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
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

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit =
          bench::take_arguments(argc, argv, "how closely the player keeps time on the real timer"))
    return *exit;
  const std::vector<midi::EventRecord> events = generate_song();
  OneSong song(events);

  // Due times on the simulated clock, relative to the moment Play took its time.
  std::vector<std::uint64_t> dueMs;
  {
    platform::sim::SimPlatform sim;
    midi::Player player(sim.services(), song);
    if (player.init() != midi::kInitOpened || player.play(1, 0, kResolutionMs) != 0) {
      std::fprintf(stderr, "bench_playback: the song did not start on the simulated clock\n");
      return 1;
    }
    sim.clear_midi_log();
    const std::uint64_t startMs = sim.now_ms();
    while (player.load_state() != midi::Stopped) sim.advance(100);
    for (std::uint64_t ms : short_times(sim.midi_log(), false)) dueMs.push_back(ms - startMs);
    player.exit();
  }

  // The same song on the real timer.
  platform::real::MonotonicClock clock;
  platform::RecordingMidiOut midi(clock);
  platform::real::RealTimer timer;
  platform::real::RealKernel kernel;
  platform::sim::SimPlatform unusedSound;  // the player never calls the sound device
  midi::Player player({midi, timer, kernel, unusedSound.sound()}, song);
  if (player.init() != midi::kInitOpened) {
    std::fprintf(stderr, "bench_playback: the recording MIDI output did not open\n");
    return 1;
  }
  if (player.play(1, 0, kResolutionMs) != 0) {
    std::fprintf(stderr, "bench_playback: play failed on the real timer\n");
    return 1;
  }
  // What Play's own reset sent is not part of the song.
  const std::size_t resetMessages = short_times(midi.snapshot(), true).size();
  // Play took dueTime from timeGetTime, the monotonic clock in whole ms; the
  // first firing is 10 ms away, so nothing else writes it yet.
  const std::uint64_t startUs = std::uint64_t{player.dueTime} * 1000u;
  const std::uint64_t cpuBeforeNs = timer.thread_cpu_ns();
  const auto wallBefore = std::chrono::steady_clock::now();
  while (player.load_state() != midi::Stopped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - wallBefore)
                          .count();
  const std::uint64_t cpuNs = timer.thread_cpu_ns() - cpuBeforeNs;
  std::vector<std::uint64_t> sentUs = short_times(midi.snapshot(), true);
  sentUs.erase(sentUs.begin(), sentUs.begin() + static_cast<std::ptrdiff_t>(resetMessages));
  player.stop(0);
  player.exit();

  // startUs is the whole ms at or before the moment Play read the clock: the
  // real due times are measured from it as the simulated ones from Play.
  if (sentUs.size() < dueMs.size()) {
    std::fprintf(stderr, "bench_playback: %zu messages sent, %zu due\n", sentUs.size(),
                 dueMs.size());
    return 1;
  }
  std::vector<double> lateMs;
  double earlyMaxMs = 0.0;
  for (std::size_t i = 0; i < dueMs.size(); ++i) {
    const double offsetMs =
        (static_cast<double>(sentUs[i]) - static_cast<double>(startUs + dueMs[i] * 1000u)) / 1000.0;
    lateMs.push_back(std::max(offsetMs, 0.0));
    earlyMaxMs = std::max(earlyMaxMs, -offsetMs);
  }

  // The kernel alone: absolute-deadline sleeps over the same schedule.
  std::vector<double> kernelLateMs;
  {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const std::uint64_t baseNs = static_cast<std::uint64_t>(start.tv_sec) * 1000000000u +
                                 static_cast<std::uint64_t>(start.tv_nsec) + 10000000u;
    std::uint64_t previousDue = ~std::uint64_t{0};
    for (std::uint64_t due : dueMs) {
      if (due == previousDue) continue;
      previousDue = due;
      const std::uint64_t deadlineNs = baseNs + due * 1000000u;
      timespec deadline{static_cast<time_t>(deadlineNs / 1000000000u),
                        static_cast<long>(deadlineNs % 1000000000u)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
      }
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const std::uint64_t nowNs = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                                  static_cast<std::uint64_t>(now.tv_nsec);
      kernelLateMs.push_back(static_cast<double>(nowNs - deadlineNs) / 1e6);
    }
  }

  const double playP99 = percentile(lateMs, 0.99);
  const double kernelP99 = percentile(kernelLateMs, 0.99);
  std::printf("BENCH play_messages %zu count\n", dueMs.size());
  std::printf("BENCH play_late_p50_ms %.3f ms\n", percentile(lateMs, 0.50));
  std::printf("BENCH play_late_p99_ms %.3f ms\n", playP99);
  std::printf("BENCH play_late_max_ms %.3f ms\n", percentile(lateMs, 1.0));
  std::printf("BENCH play_early_max_ms %.3f ms\n", earlyMaxMs);
  std::printf("BENCH play_cpu_pct %.4f %%\n",
              100.0 * static_cast<double>(cpuNs) / static_cast<double>(wallNs));
  std::printf("BENCH kernel_late_p99_ms %.3f ms\n", kernelP99);
  std::printf("BENCH play_late_ratio %.3f ratio\n", kernelP99 > 0.0 ? playP99 / kernelP99 : 0.0);
  return 0;
}
