// The peak resident memory of the tools that report on a file, against the
// plug-in's own load of the same file: `sonvel info`, `log`, `dump` and
// `roll` on a generated 64 MB song, `pelvar info` and `load` on a 64 MB WAVE
// file. Each load's own peak is a fresh process that does nothing but the
// load call on the simulated platform; each tool runs as a user runs it, its
// output going nowhere.
//
//   BENCH tool_peak_load_song_mb, tool_peak_load_wave_mb: the loads' own peaks
//   BENCH tool_peak_<tool>_<command>_mb and _ratio: each command, and its peak
//         over its file's load
//   BENCH tool_peak_ratio: the largest of those ratios

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "bench/bench_arguments.hpp"
#include "load_runs.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "smf_generator.hpp"
#include "sound/pelvar_instance.hpp"
#include "tool_runs.hpp"

namespace {

constexpr std::size_t kSongBytes = std::size_t{64} << 20;
constexpr std::uint32_t kWaveDataBytes = 64u << 20;
constexpr int kLoadRounds = 3;

double peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void side_song(const std::string& path, int) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  char locator[] = "";
  sonvel.init();
  bench::print_load_seconds(sonvel.load(path.c_str(), 1, locator) == 0 ? 1 : 0);
  bench::print_value("peak_bytes", peak_resident_bytes());
}

void side_wave(const std::string& path, int) {
  platform::sim::SimPlatform sim;
  sound::Pelvar pelvar(sim.services());
  char locator[] = "";
  std::uint8_t window[64] = {};
  pelvar.ds_init(window, 0, 0, locator);
  bench::print_load_seconds(pelvar.ds_load(path.c_str(), 0) < 0 ? 1 : 0);
  bench::print_value("peak_bytes", peak_resident_bytes());
}

void put_u32le(std::ofstream& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.put(static_cast<char>(value >> shift));
}

// 16-bit stereo at 44100 Hz, every page written.
void write_wave(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put_u32le(out, 36 + kWaveDataBytes);
  out.write("WAVEfmt ", 8);
  put_u32le(out, 16);
  const char format[16] = {
      1, 0, 2, 0,  0x44, static_cast<char>(0xAC), 0, 0, 0x10, static_cast<char>(0xB1), 2,
      0, 4, 0, 16, 0};
  out.write(format, sizeof format);
  out.write("data", 4);
  put_u32le(out, kWaveDataBytes);
  std::vector<char> piece(1 << 20);
  std::uint32_t state = 12345;
  for (std::uint32_t written = 0; written < kWaveDataBytes;
       written += static_cast<std::uint32_t>(piece.size())) {
    for (char& byte : piece) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

double mb(double bytes) { return bytes / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (bench::is_side_command(argc, argv)) {
    return bench::run_side_command(argc, argv, {{"song", side_song}, {"wave", side_wave}});
  }
  if (const auto exit = bench::take_arguments(
          argc, argv, "the peak memory of the tools that report on a file, over the load's own"))
    return *exit;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("toolpeak" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string song = (dir / "song.mid").string();
  const std::string wave = (dir / "sound.wav").string();
  archive::write_file(song, bench::generate_song(kSongBytes, 8));
  write_wave(wave);

  auto loads = bench::run_sides(
      {{"song", {"side", "song", song, "1"}}, {"wave", {"side", "wave", wave, "1"}}}, kLoadRounds);
  const double songLoad = bench::median_value(loads["song"], "peak_bytes");
  const double waveLoad = bench::median_value(loads["wave"], "peak_bytes");
  bench::report("tool_peak_load_song_mb", mb(songLoad), "MB");
  bench::report("tool_peak_load_wave_mb", mb(waveLoad), "MB");

  const std::string sonvel = bench::tools_folder() + "/sonvel";
  const std::string pelvar = bench::tools_folder() + "/pelvar";
  struct Run {
    const char* name;
    std::vector<std::string> argv;
    double loadPeak;
  };
  std::vector<Run> runs = {
      {"sonvel_info", {sonvel, "info", song}, songLoad},
      {"sonvel_log", {sonvel, "log", song}, songLoad},
      {"sonvel_dump", {sonvel, "dump", song}, songLoad},
      {"pelvar_info", {pelvar, "info", wave}, waveLoad},
      {"pelvar_load", {pelvar, "load", wave}, waveLoad},
  };
  // The piano roll is there when the build has Cairo.
  if (bench::tool_peak_bytes({sonvel, "roll", "--help"})) {
    runs.push_back({"sonvel_roll", {sonvel, "roll", song, (dir / "roll.png").string()}, songLoad});
  }
  double largest = 0;
  int status = 0;
  for (const Run& run : runs) {
    const std::optional<std::uint64_t> peak = bench::tool_peak_bytes(run.argv);
    if (!peak) {
      status = 1;
      continue;
    }
    const double ratio = static_cast<double>(*peak) / run.loadPeak;
    bench::report(std::string("tool_peak_") + run.name + "_mb", mb(static_cast<double>(*peak)),
                  "MB");
    bench::report(std::string("tool_peak_") + run.name + "_ratio", ratio, "x_load");
    largest = std::max(largest, ratio);
  }
  bench::report("tool_peak_ratio", largest, "x_load");
  std::filesystem::remove_all(dir);
  return status;
}
