// Song loading speed and memory: generated 16-track files of about 1 MB and
// 64 MB, loaded through the plug-in's load call from disk and from a packed
// archive, and the same files parsed by FluidSynth's and portsmf's loaders.
// Every side loads in fresh processes of its own, taking turns; the first load
// of a process is its cold figure, the loads after it its warm one.

#include <fluidsynth.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "bench/bench_arguments.hpp"
#include "load_runs.hpp"
#include "midi/decoded_tracks.hpp"
#include "midi/sonvel_instance.hpp"
#include "midi/track_merge.hpp"
#include "platform/sim_platform.hpp"
#include "smf_generator.hpp"

#ifdef HAVE_PORTSMF
#include <allegro.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Rounds of every side: enough at 1 MB, whose loads take milliseconds and
// whose cold figure is one load per process, that a few busy moments of the
// machine move the median ratio little (at 11 rounds, its runs spread from
// 1.86 to 2.18).
constexpr int kRounds1mb = 25;
constexpr int kRounds64mb = 5;

double seconds_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_smf_load: %s\n", what.c_str());
  std::exit(1);
}

// Resident memory from the kernel's own accounting, in bytes.
double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) * 1024.0;
  }
  return 0;
}

// The peak resident size starts again from what is resident now.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Through the load call, `loads` times, from disk or (with a locator) from an
// archive. The first load's memory: how far the resident size rose during it,
// and what the finished song holds.
void side_ours(const std::string& name, const std::string& locator, int loads) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  for (int load = 0; load < loads; ++load) {
    std::vector<char> writable(locator.begin(), locator.end());
    writable.push_back('\0');
    const double before = status_bytes("VmRSS:");
    reset_peak_resident();
    std::int32_t result = 0;
    bench::print_load_seconds(
        seconds_of([&] { result = sonvel.load(name.c_str(), 0, writable.data()); }));
    if (result != 0) fail("load of " + name + " failed with " + std::to_string(result));
    if (load == 0) {
      const midi::SongRecord& song = sonvel.songs()[0];
      double finished = static_cast<double>(song.events.capacity() * sizeof(midi::EventRecord));
      for (const midi::EventRecord& event : song.events) {
        if (event.kind == midi::SystemExclusive) finished += event.sysex.length + 1.0;
      }
      bench::print_value("events", song.eventCount);
      bench::print_value("peak_bytes", status_bytes("VmHWM:") - before);
      bench::print_value("finished_bytes", finished);
    }
    sonvel.songs().release_songs();
  }
}

// FluidSynth reads and parses the file when its player first runs: after
// fluid_player_play, the first rendered block drives the player's sample
// timer, whose first callback loads the file into its tracks.
void side_fluidsynth(const std::string& path, int loads) {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
    fluid_set_log_function(level, nullptr, nullptr);
  }
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = new_fluid_synth(settings);
  float left[64];
  float right[64];
  for (int load = 0; load < loads; ++load) {
    fluid_player_t* player = new_fluid_player(synth);
    int ticks = 0;
    bench::print_load_seconds(seconds_of([&] {
      fluid_player_add(player, path.c_str());
      fluid_player_play(player);
      fluid_synth_write_float(synth, 64, left, 0, 1, right, 0, 1);
      ticks = fluid_player_get_total_ticks(player);
    }));
    if (ticks <= 0) fail("FluidSynth did not load " + path);
    fluid_player_stop(player);
    delete_fluid_player(player);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
}

#ifdef HAVE_PORTSMF
void side_portsmf(const std::string& path, int loads) {
  for (int load = 0; load < loads; ++load) {
    bool refused = false;
    bench::print_load_seconds(seconds_of([&] {
      Alg_seq seq(path.c_str(), true);
      refused = seq.get_read_error() != alg_no_error;
    }));
    if (refused) bench::print_value("refused", 1);
  }
}
#endif

// The two steps of a load on their own, from the file's bytes in memory: the
// decoding of every track into the merge's scratch, and the merge into the
// song's list. No file is read; these are the limit the load comes near.
void side_phases(const std::string& path, int rounds) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  struct Chunk {
    std::size_t offset;
    std::uint32_t length;
  };
  std::vector<Chunk> chunks;
  const std::size_t trackCount = (std::size_t{file[10]} << 8) | file[11];
  for (std::size_t at = 14; chunks.size() < trackCount;) {
    const std::uint32_t length = (std::uint32_t{file[at + 4]} << 24) |
                                 (std::uint32_t{file[at + 5]} << 16) |
                                 (std::uint32_t{file[at + 6]} << 8) | file[at + 7];
    chunks.push_back({at + 8, length});
    at += 8 + std::size_t{length};
  }
  std::vector<double> decode;
  std::vector<double> merge;
  midi::EventDecoder decoder;
  for (int round = 0; round < rounds; ++round) {
    midi::DecodedTracks tracks;
    decode.push_back(seconds_of([&] {
      for (std::size_t t = 0; t < chunks.size(); ++t) {
        if (tracks.decode(decoder, file.data() + chunks[t].offset, chunks[t].length,
                          chunks.size() - t) != 0) {
          fail("decoding " + path + " failed");
        }
      }
    }));
    midi::EventList list;
    merge.push_back(seconds_of([&] { midi::merge_tracks(tracks, list); }));
    bench::print_load_seconds(decode.back() + merge.back());
  }
  // The first round pays for fresh memory; the steady state is what is left.
  decode.erase(decode.begin());
  merge.erase(merge.begin());
  bench::print_value("decode_seconds", bench::median(decode));
  bench::print_value("merge_seconds", bench::median(merge));
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::is_side_command(argc, argv)) {
    return bench::run_side_command(
        argc, argv,
        {{"ours", [](const std::string& path, int loads) { side_ours(path, "", loads); }},
         {"archive",
          [](const std::string& path, int loads) { side_ours("song.mid", path + ",0", loads); }},
         {"fluidsynth", side_fluidsynth},
#ifdef HAVE_PORTSMF
         {"portsmf", side_portsmf},
#endif
         {"phases", side_phases}});
  }
  if (const auto exit = bench::take_arguments(argc, argv,
                                              "how fast songs load and what memory they take, "
                                              "beside FluidSynth's and portsmf's loaders"))
    return *exit;
  // Short: an archive locator's path holds at most 63 characters.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("smfb" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  struct Size {
    const char* label;
    std::size_t bytes;
    int loads;  // per process: one cold, the rest warm
    int rounds;
  };
  const Size sizes[] = {{"1mb", std::size_t{1} << 20, 11, kRounds1mb},
                        {"64mb", std::size_t{64} << 20, 4, kRounds64mb}};
  double warmMbS[2] = {};
  double coldMbS[2] = {};
  double peerWarmMbS = 0;
  for (int i = 0; i < 2; ++i) {
    const Size& size = sizes[i];
    const std::vector<std::uint8_t> song =
        bench::generate_song(size.bytes, 7 + static_cast<std::uint32_t>(i));
    const double mb = static_cast<double>(song.size()) / 1e6;
    const std::string path = (dir / ("song_" + std::string(size.label) + ".mid")).string();
    archive::write_file(path, song);
    const std::string archivePath = (dir / ("songs_" + std::string(size.label) + ".dpm")).string();
    archive::write_file(archivePath, archive::build_archive({{"song.mid", song}}));

    const std::string loads = std::to_string(size.loads);
    std::vector<bench::Side> sides = {
        {"ours", {"side", "ours", path, loads}},
        {"fluidsynth", {"side", "fluidsynth", path, loads}},
        {"archive", {"side", "archive", archivePath, loads}},
        {"phases", {"side", "phases", path, loads}},
    };
    auto runs = bench::run_sides(sides, size.rounds);
    const auto& ours = runs["ours"];
    const auto& peer = runs["fluidsynth"];
    const std::string tag = "_" + std::string(size.label);
    const auto mb_s = [mb](double seconds) { return seconds > 0 ? mb / seconds : 0; };
    const double oursWarm = bench::median(bench::warm_seconds(ours));
    const double oursCold = bench::median(bench::cold_seconds(ours));
    const double peerWarm = bench::median(bench::warm_seconds(peer));
    const double peerCold = bench::median(bench::cold_seconds(peer));

    bench::report("smf_load_file_mb" + tag, mb, "MB");
    bench::report("smf_load_mb_s" + tag + "_disk", mb_s(oursWarm), "MB/s");
    bench::report("smf_load_cold_mb_s" + tag + "_disk", mb_s(oursCold), "MB/s");
    bench::report("smf_load_mb_s" + tag + "_archive",
                  mb_s(bench::median(bench::warm_seconds(runs["archive"]))), "MB/s");
    bench::report("smf_load_events_per_s" + tag, bench::median_value(ours, "events") / oursWarm,
                  "events/s");
    const double peakBytes = bench::median_value(ours, "peak_bytes");
    bench::report("smf_load_peak_mb" + tag, peakBytes / 1e6, "MB");
    bench::report("smf_load_peak_ratio" + tag,
                  peakBytes / bench::median_value(ours, "finished_bytes"), "x_finished_list");
    bench::report("smf_load_peer_mb_s" + tag, mb_s(peerWarm), "MB/s");
    bench::report("smf_load_peer_cold_mb_s" + tag, mb_s(peerCold), "MB/s");
    bench::report_spread("smf_load_cold_ratio" + tag,
                         bench::speedups(bench::cold_seconds(ours), bench::cold_seconds(peer)),
                         "x");
    bench::report_spread("smf_load_warm_ratio" + tag,
                         bench::speedups(bench::warm_seconds(ours), bench::warm_seconds(peer)),
                         "x");
    bench::report("smf_load_decode_mb_s" + tag,
                  mb_s(bench::median_value(runs["phases"], "decode_seconds")), "MB/s");
    bench::report("smf_load_merge_mb_s" + tag,
                  mb_s(bench::median_value(runs["phases"], "merge_seconds")), "MB/s");
#ifdef HAVE_PORTSMF
    // portsmf takes about a second per megabyte: one cold load in each of five
    // rounds at 1 MB, and a single one at 64 MB.
    const auto portsmf =
        bench::run_sides({{"portsmf", {"side", "portsmf", path, "1"}}}, i == 0 ? 5 : 1)["portsmf"];
    if (bench::median_value(portsmf, "refused") > 0) {
      std::printf("note: portsmf refused %s; its figure is skipped\n", path.c_str());
    } else {
      bench::report("smf_load_portsmf_mb_s" + tag,
                    mb_s(bench::median(bench::cold_seconds(portsmf))), "MB/s");
    }
#endif
    warmMbS[i] = mb_s(oursWarm);
    coldMbS[i] = mb_s(oursCold);
    if (i == 1) peerWarmMbS = mb_s(peerWarm);
  }
#ifndef HAVE_PORTSMF
  std::printf("note: portsmf headers or library not found; its figures are skipped\n");
#endif
  // The headline figures are the steady state of the 64 MB file from disk.
  bench::report("smf_load_mb_s", warmMbS[1], "MB/s");
  bench::report("smf_load_peer_mb_s", peerWarmMbS, "MB/s");
  bench::report("smf_load_scaling", warmMbS[0] / warmMbS[1], "x");
  bench::report("smf_load_cold_scaling", coldMbS[0] / coldMbS[1], "x");
  std::filesystem::remove_all(dir);
  return 0;
}
