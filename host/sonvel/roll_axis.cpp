/*
 * Chooses how far apart the lines and labels of a time axis stand, and writes and thins out the
 * labels. The two step functions turn the whole length into pixels per bar or per millisecond and
 * take the first step wide enough. The functions share no state; keep_apart then settles clashes
 * that remain among labels already placed.
 */
#include "sonvel/roll_axis.hpp"

#include <algorithm>
#include <cstdio>

namespace sonvel_tool {
namespace {

// Doubling stops at 2^62, so a huge or infinite value cannot overflow the power or loop for ever.
std::uint64_t power_of_two_at_least(double value) {
  std::uint64_t power = 1;
  while (static_cast<double>(power) < value && power < (std::uint64_t{1} << 62)) power *= 2;
  return power;
}

}  // namespace

BarSteps bar_steps(std::uint64_t bars, unsigned beatsPerBar, double widthPx, double labelPx) {
  BarSteps steps;
  const double barPx = widthPx / static_cast<double>(std::max<std::uint64_t>(bars, 1));
  // With 100 bars on 400 px a bar is 4 px, so 8 / 4 = 2 and every second bar gets a line.
  steps.lineBars = power_of_two_at_least(kClosestLinesPx / barPx);
  steps.labelBars =
      std::max(steps.lineBars, power_of_two_at_least((labelPx + kLabelGapPx) / barPx));
  steps.beats = steps.lineBars == 1 && barPx / std::max(1u, beatsPerBar) >= kClosestBeatsPx;
  return steps;
}

std::uint64_t seconds_step_ms(std::uint64_t endMs, double widthPx, double labelPx) {
  static constexpr std::uint64_t kSteps[] = {
      100,     200,     500,     1000,     2000,     5000,     10000,
      15000,   30000,   60000,   120000,   300000,   600000,   900000,
      1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
  const double pxPerMs = widthPx / static_cast<double>(std::max<std::uint64_t>(endMs, 1));
  for (const std::uint64_t step : kSteps) {
    if (static_cast<double>(step) * pxPerMs >= labelPx + kLabelGapPx) return step;
  }
  // Past a day the step doubles: two days, four days.
  std::uint64_t step = kSteps[std::size(kSteps) - 1];
  while (static_cast<double>(step) * pxPerMs < labelPx + kLabelGapPx) step *= 2;
  return step;
}

std::string time_label(std::uint64_t ms, std::uint64_t stepMs, std::uint64_t endMs) {
  char text[48];
  const auto seconds = static_cast<unsigned long long>(ms / 1000);
  if (endMs >= 3600000) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else if (stepMs < 1000) {
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", seconds / 60, seconds % 60,
                  static_cast<unsigned long long>(ms / 100 % 10));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
  }
  return text;
}

std::vector<std::size_t> keep_apart(const std::vector<Span>& spans, double gap) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Only the last one kept matters, so a skipped span blocks nothing after it.
    if (!kept.empty() && spans[i].from < spans[kept.back()].to + gap) continue;
    kept.push_back(i);
  }
  return kept;
}

}  // namespace sonvel_tool
