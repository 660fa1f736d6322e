// Song loading speed and memory: generated 16-track files of about 1 MB and
// 64 MB, loaded through the plug-in's load call from disk and from a packed
// archive, and the same files parsed by FluidSynth's and portsmf's loaders.

#include <fluidsynth.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "bench/bench_arguments.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "smf_generator.hpp"

#ifdef HAVE_PORTSMF
#include <allegro.h>
#endif

// Every allocation through operator new is counted, so the peak of a load is
// what it really asked the heap for, slack of the allocator included.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted_alloc(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = liveBytes += malloc_usable_size(block);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void counted_free(void* block) noexcept {
  if (block == nullptr) return;
  liveBytes -= malloc_usable_size(block);
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* block) noexcept { counted_free(block); }
void operator delete[](void* block) noexcept { counted_free(block); }
void operator delete(void* block, std::size_t) noexcept { counted_free(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_free(block); }

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const std::string& name, double value, const char* unit) {
  std::printf("BENCH %s %.3f %s\n", name.c_str(), value, unit);
}

struct OurLoad {
  double seconds = 0;
  std::uint32_t events = 0;
  double peakMb = 0;
  double finishedMb = 0;
};

// Median time of `repeats` loads through the load call; the memory figures come
// from the first one.
OurLoad load_ours(const std::string& name, const std::string& locator, int repeats) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  OurLoad out;
  std::vector<double> times;
  for (int run = 0; run < repeats; ++run) {
    std::vector<char> writable(locator.begin(), locator.end());
    writable.push_back('\0');
    const std::size_t before = liveBytes.load();
    peakBytes.store(before);
    std::int32_t result = 0;
    times.push_back(seconds_of([&] { result = sonvel.load(name.c_str(), 0, writable.data()); }));
    if (result != 0) {
      std::fprintf(stderr, "bench_smf_load: load of %s failed with %d\n", name.c_str(), result);
      std::exit(1);
    }
    if (run == 0) {
      const midi::SongRecord& song = sonvel.songs()[0];
      out.events = song.eventCount;
      out.peakMb = static_cast<double>(peakBytes.load() - before) / 1e6;
      double finished = static_cast<double>(song.events.capacity() * sizeof(midi::EventRecord));
      for (const midi::EventRecord& event : song.events) {
        if (event.kind == midi::SystemExclusive) finished += event.sysex.length + 1.0;
      }
      out.finishedMb = finished / 1e6;
    }
    sonvel.songs().release_songs();
  }
  out.seconds = median(times);
  return out;
}

// FluidSynth reads and parses the file when its player first runs: after
// fluid_player_play, the first rendered block drives the player's sample
// timer, whose first callback loads the file into its tracks.
double load_fluidsynth(const std::string& path, int repeats) {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = new_fluid_synth(settings);
  std::vector<double> times;
  float left[64];
  float right[64];
  for (int run = 0; run < repeats; ++run) {
    fluid_player_t* player = new_fluid_player(synth);
    int ticks = 0;
    times.push_back(seconds_of([&] {
      fluid_player_add(player, path.c_str());
      fluid_player_play(player);
      fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
      ticks = fluid_player_get_total_ticks(player);
    }));
    if (ticks <= 0) {
      std::fprintf(stderr, "bench_smf_load: FluidSynth did not load %s\n", path.c_str());
      std::exit(1);
    }
    fluid_player_stop(player);
    delete_fluid_player(player);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return median(times);
}

#ifdef HAVE_PORTSMF
// Negative when portsmf refuses the file.
double load_portsmf(const std::string& path, int repeats) {
  std::vector<double> times;
  bool refused = false;
  for (int run = 0; run < repeats && !refused; ++run) {
    times.push_back(seconds_of([&] {
      Alg_seq seq(path.c_str(), true);
      refused = seq.get_read_error() != alg_no_error;
    }));
  }
  return refused ? -1.0 : median(times);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = bench::take_arguments(argc, argv,
                                              "how fast songs load and what memory they take, "
                                              "beside FluidSynth's and portsmf's loaders"))
    return *exit;
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
  // Short: an archive locator's path holds at most 63 characters.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("smfb" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  struct Size {
    const char* label;
    std::size_t bytes;
    int repeats;
  };
  const Size sizes[] = {{"1mb", std::size_t{1} << 20, 21}, {"64mb", std::size_t{64} << 20, 3}};
  double ourMbS[2] = {};
  double peerMbS[2] = {};
  for (int i = 0; i < 2; ++i) {
    const Size& size = sizes[i];
    const std::vector<std::uint8_t> song =
        bench::generate_song(size.bytes, 7 + static_cast<std::uint32_t>(i));
    const double mb = static_cast<double>(song.size()) / 1e6;
    const std::string path = (dir / ("song_" + std::string(size.label) + ".mid")).string();
    archive::write_file(path, song);
    const std::string archivePath = (dir / ("songs_" + std::string(size.label) + ".dpm")).string();
    archive::write_file(archivePath, archive::build_archive({{"song.mid", song}}));

    const OurLoad disk = load_ours(path, "", size.repeats);
    const OurLoad packed = load_ours("song.mid", archivePath + ",0", size.repeats);
    const double fluid = load_fluidsynth(path, size.repeats);
    const std::string tag = std::string("_") + size.label;
    report("smf_load_file_mb" + tag, mb, "MB");
    report("smf_load_mb_s" + tag + "_disk", mb / disk.seconds, "MB/s");
    report("smf_load_mb_s" + tag + "_archive", mb / packed.seconds, "MB/s");
    report("smf_load_events_per_s" + tag, disk.events / disk.seconds, "events/s");
    report("smf_load_peak_mb" + tag, disk.peakMb, "MB");
    report("smf_load_peak_ratio" + tag, disk.peakMb / disk.finishedMb, "x_finished_list");
    report("smf_load_peer_mb_s" + tag, mb / fluid, "MB/s");
    report("smf_load_ratio" + tag, fluid / disk.seconds, "x");
#ifdef HAVE_PORTSMF
    if (const double portsmf = load_portsmf(path, size.repeats); portsmf > 0) {
      report("smf_load_portsmf_mb_s" + tag, mb / portsmf, "MB/s");
    } else {
      std::printf("note: portsmf refused %s; its figure is skipped\n", path.c_str());
    }
#endif
    ourMbS[i] = mb / disk.seconds;
    peerMbS[i] = mb / fluid;
  }
#ifndef HAVE_PORTSMF
  std::printf("note: portsmf headers or library not found; its figures are skipped\n");
#endif
  // The headline figures are those of the 64 MB file from disk.
  report("smf_load_mb_s", ourMbS[1], "MB/s");
  report("smf_load_peer_mb_s", peerMbS[1], "MB/s");
  report("smf_load_ratio", ourMbS[1] / peerMbS[1], "x");
  report("smf_load_scaling", ourMbS[0] / ourMbS[1], "x");
  std::filesystem::remove_all(dir);
  return 0;
}
