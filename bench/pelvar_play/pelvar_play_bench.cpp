// The peak resident memory of `pelvar play` on a 200 MB WAVE file (16-bit
// mono at 44100 Hz, played for a second into nothing), over the file's size.
// The tool loads the file whole, then copies it into the sound buffer, which
// the mixer reads in place: about twice the file is the floor of those steps.
//
//   BENCH pelvar_play_peak_ratio, pelvar_play_peak_mb

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_arguments.hpp"
#include "tool_runs.hpp"

namespace {

constexpr std::uint32_t kDataBytes = 200u * 1024 * 1024;

void put32(std::ofstream& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put16(std::ofstream& out, std::uint16_t value) {
  out.put(static_cast<char>(value & 0xFF));
  out.put(static_cast<char>(value >> 8));
}

bool write_wave(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 4 + 8 + 16 + 8 + kDataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);
  put32(out, 44100);
  put32(out, 2 * 44100);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, kDataBytes);
  // A quiet tone, so that every page holds something.
  std::vector<std::int16_t> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] =
        static_cast<std::int16_t>(std::lround(3000.0 * std::sin(static_cast<double>(i) * 0.05)));
  }
  for (std::uint32_t written = 0; written < kDataBytes;) {
    const std::uint32_t bytes =
        std::min<std::uint32_t>(kDataBytes - written, static_cast<std::uint32_t>(chunk.size() * 2));
    out.write(reinterpret_cast<const char*>(chunk.data()), bytes);
    written += bytes;
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto exit = bench::take_arguments(
          argc, argv, "the peak resident memory of pelvar play on a 200 MB WAVE file"))
    return *exit;
  const std::string tool = bench::tools_folder() + "/pelvar";
  const std::filesystem::path wave = std::filesystem::temp_directory_path() /
                                     ("bench_pelvar_play_" + std::to_string(getpid()) + ".wav");
  if (!write_wave(wave)) {
    std::fprintf(stderr, "bench_pelvar_play: cannot write %s\n", wave.c_str());
    return 1;
  }
  const std::uintmax_t fileBytes = std::filesystem::file_size(wave);
  const std::optional<std::uint64_t> peak =
      bench::tool_peak_bytes({tool, "play", wave.string(), "--out", "null", "--seconds", "1"});
  std::filesystem::remove(wave);
  if (!peak) return 1;
  const double peakBytes = static_cast<double>(*peak);
  std::printf("BENCH pelvar_play_peak_mb %.1f MB\n", peakBytes / (1024.0 * 1024.0));
  std::printf("BENCH pelvar_play_peak_ratio %.3f ratio\n",
              peakBytes / static_cast<double>(fileBytes));
  return 0;
}
