/*
 * Converts decibels and percents into the integer scales of sonvel and pelvar, rounded and clamped
 * to the ends of each scale.
 */
#include "tools/levels.hpp"

#include <algorithm>
#include <cmath>

namespace tools {
namespace {

constexpr double kFullMasterVolume = 128.0;
constexpr double kFullMasterPan = 127.0;

std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace

std::int32_t sonvel_master_volume(double decibels) {
  if (decibels <= kQuietestDecibels) return 0;
  // At -40 dB this is 128 * 0.1 = 12.8, rounded to 13.
  return std::clamp(rounded(kFullMasterVolume * std::pow(10.0, decibels / 40.0)), 0, 128);
}

std::int32_t sonvel_master_pan(double percent) {
  return std::clamp(rounded(percent * kFullMasterPan / 100.0), -127, 127);
}

// One step per decibel: -30 gives 70.
std::int32_t pelvar_volume(double decibels) { return std::clamp(100 + rounded(decibels), 0, 100); }

std::int32_t pelvar_pan(double percent) {
  return std::clamp(rounded(percent * 100.0), -10000, 10000);
}

}  // namespace tools
