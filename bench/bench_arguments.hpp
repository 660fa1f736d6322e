#pragma once
// A benchmark takes no arguments: --help says what it measures, and anything
// else is refused before it starts measuring.

#include <cstdio>
#include <cstring>
#include <optional>

namespace bench {

// The exit status when the benchmark is not to run, else nothing.
inline std::optional<int> take_arguments(int argc, char** argv, const char* measures) {
  if (argc == 1) return std::nullopt;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: %s\n\nMeasures %s and prints one line per figure:\n"
        "  BENCH <name> <value> <unit>\n",
        argv[0], measures);
    return 0;
  }
  std::fprintf(stderr, "%s: takes no arguments (--help says what it measures)\n", argv[0]);
  return 2;
}

}  // namespace bench
