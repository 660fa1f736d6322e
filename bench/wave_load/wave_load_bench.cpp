// Loads one 50 MB 16-bit stereo WAVE file through the load export on the
// simulated device, from disk (page cache) and from a packed archive, and the
// same file through SDL's own loader for comparison.

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"

namespace {

constexpr std::uint32_t kDataBytes = 50u * 1024 * 1024;
constexpr int kRounds = 9;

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

double median_seconds(const std::function<bool()>& load) {
  if (!load()) return -1;  // warms the page cache and the allocator
  std::vector<double> seconds;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!load()) return -1;
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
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

  platform::sim::SimPlatform diskPlatform;
  sound::Pelvar disk(diskPlatform.services());
  char noArchive[] = "";
  std::uint8_t window[64] = {};
  disk.ds_init(window, 0, 0, noArchive);
  const double diskSeconds = median_seconds(
      [&] { return disk.ds_load(wavePath.c_str(), 0) < 0 && disk.state().slotInUse[0] != 0; });
  disk.ds_rel(0, 0);

  platform::sim::SimPlatform archivePlatform;
  sound::Pelvar packed(archivePlatform.services());
  std::string locator = archivePath + ",0";
  packed.ds_init(window, 0, 0, locator.data());
  const double archiveSeconds = median_seconds(
      [&] { return packed.ds_load("BIG.WAV", 0) < 0 && packed.state().slotInUse[0] != 0; });
  packed.ds_rel(0, 0);
  const double ourPeak = peak_mb();

  SDL_SetMainReady();
  const double peerSeconds = median_seconds([&] {
    SDL_AudioSpec audioFormat{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (SDL_LoadWAV(wavePath.c_str(), &audioFormat, &samples, &length) == nullptr) return false;
    SDL_FreeWAV(samples);
    return length == kDataBytes;
  });

  std::filesystem::remove_all(dir);
  if (diskSeconds <= 0 || archiveSeconds <= 0 || peerSeconds <= 0) {
    std::fprintf(stderr, "bench_wave_load: a load failed\n");
    return 1;
  }
  const double ours = fileMb / diskSeconds;
  const double peer = fileMb / peerSeconds;
  std::printf("BENCH wave_load_mb_s %.1f MB/s\n", ours);
  std::printf("BENCH wave_load_archive_mb_s %.1f MB/s\n", fileMb / archiveSeconds);
  std::printf("BENCH wave_load_peer_mb_s %.1f MB/s\n", peer);
  std::printf("BENCH wave_load_ratio %.2f x\n", ours / peer);
  std::printf("BENCH wave_load_peak_mb %.1f MB\n", ourPeak);
  return 0;
}
