// How fast the shipped SONVEL.dll loads a 64 MB song under Wine, beside the
// Linux SONVEL.so loading the same file through the same export. Each side
// runs in fresh processes of its own, the sides take turns over 5 rounds, and
// each process loads twice: the first load of a process and the second are
// both reported, as the Windows side's time over the Linux side's, the median
// of the rounds. The goal is at most 1.2.
//
// The Windows build is the repository's build-windows/ (WINDOWS_BUILD_DIR):
// dist/SONVEL.dll and bench/win_smf_load_side.exe, which scripts/bench builds
// first, and its Wine prefix.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive_writer.hpp"
#include "bench/bench_arguments.hpp"
#include "load_runs.hpp"
#include "load_side.hpp"
#include "smf_generator.hpp"

namespace {

constexpr int kRounds = 5;
constexpr int kLoads = 2;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The Windows side in this fresh process: the loader under Wine, whose lines
// are this process's.
void side_windows(const std::string& song, int loads) {
  const std::string build = WINDOWS_BUILD_DIR;
  const std::string command =
      "env WINEPREFIX=" + quoted(build + "/wine-prefix") +
      " WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= wine " +
      quoted(build + "/bench/win_smf_load_side.exe") + " " + quoted(build + "/dist/SONVEL.dll") +
      " " + quoted("Z:" + song) + " " + std::to_string(loads) + " </dev/null";
  std::FILE* loader = popen(command.c_str(), "r");
  if (loader == nullptr) std::exit(1);
  char line[256];
  while (std::fgets(line, sizeof line, loader) != nullptr) std::fputs(line, stdout);
  if (pclose(loader) != 0) {
    std::fprintf(stderr, "bench_win_smf_load: the Windows side failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void side_linux(const std::string& song, int loads) {
  if (bench::time_plugin_loads(LINUX_SONVEL, song, loads) != 0) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::is_side_command(argc, argv)) {
    return bench::run_side_command(argc, argv, {{"linux", side_linux}, {"windows", side_windows}});
  }
  if (const auto exit = bench::take_arguments(
          argc, argv,
          "how fast the shipped SONVEL.dll loads a 64 MB song under Wine, beside "
          "the Linux SONVEL.so"))
    return *exit;
  for (const char* needed :
       {WINDOWS_BUILD_DIR "/dist/SONVEL.dll", WINDOWS_BUILD_DIR "/bench/win_smf_load_side.exe"}) {
    if (!std::filesystem::exists(needed)) {
      std::fprintf(stderr, "bench_win_smf_load: no %s (scripts/bench builds it)\n", needed);
      return 1;
    }
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("wsmfl" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string song = (dir / "song.mid").string();
  archive::write_file(song, bench::generate_song(std::size_t{64} << 20, 8));

  const std::string loads = std::to_string(kLoads);
  auto runs = bench::run_sides(
      {{"linux", {"side", "linux", song, loads}}, {"windows", {"side", "windows", song, loads}}},
      kRounds);
  const auto& linuxRuns = runs["linux"];
  const auto& windowsRuns = runs["windows"];
  bench::report("win_smf_load_64mb_first_s_linux", bench::median(bench::cold_seconds(linuxRuns)),
                "s");
  bench::report("win_smf_load_64mb_first_s_windows",
                bench::median(bench::cold_seconds(windowsRuns)), "s");
  bench::report_spread(
      "win_smf_load_ratio_64mb",
      bench::speedups(bench::cold_seconds(linuxRuns), bench::cold_seconds(windowsRuns)), "x");
  bench::report_spread(
      "win_smf_load_ratio_64mb_second",
      bench::speedups(bench::warm_seconds(linuxRuns), bench::warm_seconds(windowsRuns)), "x");
  std::filesystem::remove_all(dir);
  return 0;
}
