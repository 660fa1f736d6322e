// Loads one 50 MB 16-bit stereo WAVE file through the load export on the
// simulated device, from disk (page cache) and from a packed archive, the same
// file through SDL's own loader, and the limit of the load's own steps: the
// file read into fresh memory and its samples copied once into fresh memory.
// Every side loads in fresh processes of its own, taking turns; the first
// load of a process is its cold figure, the loads after it its warm one.

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "load_runs.hpp"
#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"

namespace {

constexpr std::uint32_t kDataBytes = 50u * 1024 * 1024;
// Enough rounds that one busy moment of the machine moves the median ratio little.
constexpr int kRounds = 9;
constexpr int kLoadsPerProcess = 6;

void put_u32le(std::vector<char>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift));
}
void put_text(std::vector<char>& bytes, const char* text, std::size_t count) {
  bytes.insert(bytes.end(), text, text + count);
}

std::vector<char> wave_header() {
  std::vector<char> header;
  put_text(header, "RIFF", 4);
  put_u32le(header, 36 + kDataBytes);
  put_text(header, "WAVEfmt ", 8);
  put_u32le(header, 16);
  const char format[16] = {
      1, 0, 2, 0,  0x44, static_cast<char>(0xAC), 0, 0, 0x10, static_cast<char>(0xB1), 2,
      0, 4, 0, 16, 0};
  put_text(header, format, 16);
  put_text(header, "data", 4);
  put_u32le(header, kDataBytes);
  return header;
}

// Writes the samples in pieces so the bench itself never holds the file.
void write_samples(std::ofstream& out) {
  std::vector<char> piece(1 << 20);
  std::uint32_t state = 12345;
  for (std::size_t written = 0; written < kDataBytes; written += piece.size()) {
    for (char& byte : piece) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

void write_wave(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::vector<char> header = wave_header();
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  write_samples(out);
}

// One entry "big.wav" holding the same file.
void write_archive(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::vector<char> wave = wave_header();
  std::vector<char> head;
  put_text(head, "DPMX", 4);
  put_u32le(head, 16 + 32);
  put_u32le(head, 1);
  put_u32le(head, 0);
  char name[24] = "big.wav";
  put_text(head, name, sizeof name);
  put_u32le(head, 0);
  put_u32le(head, static_cast<std::uint32_t>(wave.size()) + kDataBytes);
  head.insert(head.end(), wave.begin(), wave.end());
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  write_samples(out);
}

double seconds_of(const std::function<bool()>& load) {
  const auto start = std::chrono::steady_clock::now();
  if (!load()) {
    std::fprintf(stderr, "bench_wave_load: a load failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_resident_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Through the load export into slot 0, from disk or (with a locator) from the
// archive; a load into the slot releases the sound loaded before.
void side_ours(const std::string& name, std::string locator, int loads) {
  platform::sim::SimPlatform platform;
  sound::Pelvar pelvar(platform.services());
  std::uint8_t window[64] = {};
  pelvar.ds_init(window, 0, 0, locator.data());
  for (int load = 0; load < loads; ++load) {
    bench::print_load_seconds(seconds_of(
        [&] { return pelvar.ds_load(name.c_str(), 0) < 0 && pelvar.state().slotInUse[0] != 0; }));
  }
  pelvar.ds_rel(0, 0);
  bench::print_value("peak_mb", peak_resident_mb());
}

void side_sdl(const std::string& path, int loads) {
  SDL_SetMainReady();
  for (int load = 0; load < loads; ++load) {
    bench::print_load_seconds(seconds_of([&] {
      SDL_AudioSpec audioFormat{};
      Uint8* samples = nullptr;
      Uint32 length = 0;
      if (SDL_LoadWAV(path.c_str(), &audioFormat, &samples, &length) == nullptr) return false;
      SDL_FreeWAV(samples);
      return length == kDataBytes;
    }));
  }
}

// The load's own steps and nothing else: the whole file read into fresh
// memory, then its samples copied into fresh memory once.
void side_limit(const std::string& path, int loads) {
  for (int load = 0; load < loads; ++load) {
    bench::print_load_seconds(seconds_of([&] {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) return false;
      std::fseek(file, 0, SEEK_END);
      const auto length = static_cast<std::size_t>(std::ftell(file));
      std::fseek(file, 0, SEEK_SET);
      std::unique_ptr<char[]> image(new char[length]);
      const std::size_t got = std::fread(image.get(), 1, length, file);
      std::fclose(file);
      std::unique_ptr<char[]> samples(new char[kDataBytes]);
      std::memcpy(samples.get(), image.get() + (length - kDataBytes), kDataBytes);
      // Read back, so that neither step can be left out.
      return got == length && samples[kDataBytes - 1] == image[length - 1];
    }));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::is_side_command(argc, argv)) {
    return bench::run_side_command(
        argc, argv,
        {{"ours", [](const std::string& path, int loads) { side_ours(path, "", loads); }},
         // The name as the host might write it; the archive holds it in lower case.
         {"archive",
          [](const std::string& path, int loads) { side_ours("BIG.WAV", path + ",0", loads); }},
         {"sdl", side_sdl},
         {"limit", side_limit}});
  }
  if (const auto exit = bench::take_arguments(
          argc, argv, "how fast a 50 MB WAVE file loads, beside SDL's own loader"))
    return *exit;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("pelvar_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string wavePath = (dir / "big.wav").string();
  const std::string archivePath = (dir / "big.dpmx").string();
  write_wave(wavePath);
  write_archive(archivePath);
  const double fileMb =
      static_cast<double>(std::filesystem::file_size(wavePath)) / (1024.0 * 1024.0);

  const std::string loads = std::to_string(kLoadsPerProcess);
  auto runs = bench::run_sides({{"ours", {"side", "ours", wavePath, loads}},
                                {"sdl", {"side", "sdl", wavePath, loads}},
                                {"archive", {"side", "archive", archivePath, loads}},
                                {"limit", {"side", "limit", wavePath, loads}}},
                               kRounds);
  std::filesystem::remove_all(dir);

  const auto mb_s = [fileMb](double seconds) { return seconds > 0 ? fileMb / seconds : 0; };
  const auto& ours = runs["ours"];
  const auto& peer = runs["sdl"];
  const auto& limit = runs["limit"];
  bench::report("wave_load_mb_s", mb_s(bench::median(bench::warm_seconds(ours))), "MB/s");
  bench::report("wave_load_cold_mb_s", mb_s(bench::median(bench::cold_seconds(ours))), "MB/s");
  bench::report("wave_load_archive_mb_s", mb_s(bench::median(bench::warm_seconds(runs["archive"]))),
                "MB/s");
  bench::report("wave_load_peer_mb_s", mb_s(bench::median(bench::warm_seconds(peer))), "MB/s");
  bench::report("wave_load_peer_cold_mb_s", mb_s(bench::median(bench::cold_seconds(peer))), "MB/s");
  const std::vector<double> warmRatios =
      bench::speedups(bench::warm_seconds(ours), bench::warm_seconds(peer));
  bench::report("wave_load_ratio", bench::median(warmRatios), "x");
  bench::report_spread("wave_load_warm_ratio", warmRatios, "x");
  bench::report_spread("wave_load_cold_ratio",
                       bench::speedups(bench::cold_seconds(ours), bench::cold_seconds(peer)), "x");
  bench::report("wave_load_limit_mb_s", mb_s(bench::median(bench::warm_seconds(limit))), "MB/s");
  bench::report("wave_load_limit_cold_mb_s", mb_s(bench::median(bench::cold_seconds(limit))),
                "MB/s");
  bench::report(
      "wave_load_limit_ratio",
      bench::median(bench::speedups(bench::warm_seconds(ours), bench::warm_seconds(limit))), "x");
  bench::report("wave_load_peak_mb", bench::median_value(ours, "peak_mb"), "MB");
  return 0;
}
