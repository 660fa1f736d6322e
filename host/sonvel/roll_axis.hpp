#pragma once
// How densely the roll's time axis is drawn and labelled so that it stays
// readable at any length: lines no closer than a few pixels, labels no
// closer than their own width, and of the labels placed, none over another.

#include <cstdint>
#include <string>
#include <vector>

namespace sonvel_tool {

inline constexpr double kClosestLinesPx = 8;
inline constexpr double kClosestBeatsPx = 6;
inline constexpr double kLabelGapPx = 6;

struct BarSteps {
  std::uint64_t lineBars = 1;   // a bar line every so many bars
  std::uint64_t labelBars = 1;  // a number every so many bars (a multiple of lineBars)
  bool beats = false;           // the beats between bar lines too
};

// For `bars` bars of `beatsPerBar` beats across `widthPx`, each label at
// most `labelPx` wide; strides are powers of two, as phrases are counted.
BarSteps bar_steps(std::uint64_t bars, unsigned beatsPerBar, double widthPx, double labelPx);

// The time between labelled lines for a seconds axis of `endMs`: a round
// step (0.1 s ... 1 s, 2 s, 5 s ... 1 min ... 1 h, 2 h, 6 h, 12 h, 1 day...)
// that leaves room for labels `labelPx` wide.
std::uint64_t seconds_step_ms(std::uint64_t endMs, double widthPx, double labelPx);
// "1:05", "1:00:05" on an axis of an hour or more, "0:01.5" for steps below
// a second.
std::string time_label(std::uint64_t ms, std::uint64_t stepMs, std::uint64_t endMs);

struct Span {
  double from = 0;
  double to = 0;
};
// The indexes of the spans kept when each, in order, is kept only if it
// starts at least `gap` after the end of the last one kept.
std::vector<std::size_t> keep_apart(const std::vector<Span>& spans, double gap);

}  // namespace sonvel_tool
