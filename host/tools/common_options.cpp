/*
 * Declares options shared between tools on the CommandLine passed in. The add functions only
 * register names, help, ranges and the caller's variables; the values arrive later, when parse
 * runs, so those variables must still exist then.
 */
#include "tools/common_options.hpp"

#include <cmath>

#include "tools/levels.hpp"

namespace tools {

void add_archive_option(CommandLine& line, std::string* locator) {
  line.path('a', "archive", "LOCATOR",
            "the packed archive, \"path,offset\"; a file it holds is read from it, any other "
            "from disk",
            locator);
}

void add_file_from_archive(CommandLine& line, std::string* file, std::string* locator) {
  add_archive_option(line, locator);
  line.operand("FILE", file);
}

void add_level_options(CommandLine& line, std::optional<double>* volumeDecibels,
                       std::optional<double>* panPercent) {
  // The lower bound is the constant at which sonvel_master_volume returns 0, so the quietest value
  // accepted is silence there.
  line.decimal(0, "volume", "DB", "volume in decibels, 0 (full, the default) down to -100",
               kQuietestDecibels, 0, volumeDecibels);
  line.decimal(0, "pan", "PERCENT", "pan in percent, -100 (left) to 100 (right); 0 the middle",
               -100, 100, panPercent);
}

void add_gain_option(CommandLine& line, std::optional<double>* gainDecibels) {
  line.decimal('g', "gain", "DB", "scale the sound by DB decibels (default 0)", -100, 60,
               gainDecibels);
}

void add_seconds_option(CommandLine& line, const std::string& defaultText,
                        std::optional<double>* seconds) {
  // A day of sound is far more than any use of these tools.
  line.decimal('s', "seconds", "S", "stop after S seconds (" + defaultText + ")", 0, 86400,
               seconds);
}

// Rounds to the nearest millisecond, so 0.0004 gives 0. The value must not be negative, or the
// unsigned cast would wrap.
std::uint64_t to_milliseconds(double seconds) {
  return static_cast<std::uint64_t>(std::llround(seconds * 1000.0));
}

}  // namespace tools
