#include "mixer/sinc_filters.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "mixer/kernel_support.hpp"

namespace platform::mixer {
namespace {

// At a ratio of 1, 16 taps; a stretched filter has as many more as it is wider.
constexpr std::uint32_t kBaseTaps = 16;
constexpr int kStepsPerOctave = 8;
constexpr int kLevels = 3 * kStepsPerOctave + 1;  // ratios 1 to 8
// About 65 dB down in the stop band.
constexpr double kKaiserBeta = 6.2;

double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

double ratio_of(int level) { return std::exp2(static_cast<double>(level) / kStepsPerOctave); }

struct Level {
  SincFilter filter;
  std::vector<std::int16_t> table;
};

std::array<Level, kLevels>& levels() {
  static std::array<Level, kLevels> made;
  return made;
}

void make_level(int index, Level& level) {
  const double ratio = ratio_of(index);
  auto taps = static_cast<std::uint32_t>(std::ceil(kBaseTaps * ratio - 1e-9));
  taps = (taps + 7) / 8 * 8;
  const std::uint32_t half = taps / 2;
  const double norm = bessel_i0(kKaiserBeta);
  // Rows for the phases 0 to kPhases (the last one the next frame's phase 0),
  // each scaled to a sum of exactly 1 so that a constant stays constant.
  std::vector<int> rows((kPhases + 1) * taps);
  std::vector<double> weights(taps);
  for (std::uint32_t phase = 0; phase <= kPhases; ++phase) {
    const double fraction = static_cast<double>(phase) / kPhases;
    double sum = 0.0;
    for (std::uint32_t k = 0; k < taps; ++k) {
      const double t = static_cast<double>(k) - (half - 1.0) - fraction;  // in source frames
      const double x = t / half;
      double weight = 0.0;
      if (std::abs(x) < 1.0) {
        const double u = t / ratio;
        const double sinc = u == 0.0 ? 1.0 : std::sin(M_PI * u) / (M_PI * u);
        weight = sinc * bessel_i0(kKaiserBeta * std::sqrt(1.0 - x * x)) / norm;
      }
      weights[k] = weight;
      sum += weight;
    }
    // Rounded to integers, and what rounding lost or gained put on the largest weight.
    int* row = rows.data() + phase * taps;
    int total = 0;
    std::uint32_t largest = 0;
    for (std::uint32_t k = 0; k < taps; ++k) {
      row[k] = static_cast<int>(std::lround(weights[k] / sum * (1 << kWeightBits)));
      total += row[k];
      if (std::abs(row[k]) > std::abs(row[largest])) largest = k;
    }
    row[largest] += (1 << kWeightBits) - total;
  }
  level.table.resize(kPhases * 2 * taps);
  for (std::uint32_t phase = 0; phase < kPhases; ++phase) {
    for (std::uint32_t k = 0; k < taps; ++k) {
      const int here = rows[phase * taps + k];
      const int next = rows[(phase + 1) * taps + k];
      level.table[phase * 2 * taps + k] = static_cast<std::int16_t>(here);
      level.table[phase * 2 * taps + taps + k] = static_cast<std::int16_t>(next - here);
    }
  }
  level.filter = SincFilter{taps, half, level.table.data()};
}

// The smallest ratio of each level, in 32.32 fixed point.
std::array<std::uint64_t, kLevels> thresholds() {
  std::array<std::uint64_t, kLevels> out{};
  for (int i = 0; i < kLevels; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(ratio_of(i) * 4294967296.0);
  }
  return out;
}

}  // namespace

void prepare_sinc_filters() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < kLevels; ++i) make_level(i, levels()[static_cast<std::size_t>(i)]);
  });
}

const SincFilter& sinc_filter_for(std::uint64_t increment) {
  static const std::array<std::uint64_t, kLevels> bounds = thresholds();
  std::size_t level = 0;
  while (level + 1 < bounds.size() && increment > bounds[level]) ++level;
  return levels()[level].filter;
}

}  // namespace platform::mixer
