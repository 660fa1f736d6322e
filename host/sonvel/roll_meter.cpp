/*
 * Turns time signatures into segments, each with its start tick, its bar and beat lengths and the
 * number of its first bar. Lookups find the last segment starting at or before a tick and count on
 * from there. A segment at tick 0 is put in first, so a lookup always has one to use.
 */
#include "sonvel/roll_meter.hpp"

#include <algorithm>
#include <cmath>

namespace sonvel_tool {

Meter::Meter(const std::vector<TimeSignature>& signatures, std::uint16_t ticksPerQuarter) {
  const double quarter = ticksPerQuarter > 0 ? ticksPerQuarter : 1;
  const auto segment_for = [quarter](double start, std::uint64_t firstBar,
                                     const TimeSignature& signature) {
    const double beatTicks = quarter * 4.0 / signature.denominator;
    return Segment{
        start,    beatTicks * signature.numerator, beatTicks, firstBar, signature.numerator,
        signature};
  };
  segments_.push_back(segment_for(0, 1, TimeSignature{}));
  for (const TimeSignature& signature : signatures) {
    Segment& last = segments_.back();
    const auto tick = static_cast<double>(signature.tick);
    // A signature at or before the last start replaces it, so of several at one tick the last
    // holds.
    if (tick <= last.startTick) {
      last = segment_for(last.startTick, last.firstBar, signature);
      continue;
    }
    // The same signature again changes nothing, wherever it stands.
    if (signature.numerator == last.signature.numerator &&
        signature.denominator == last.signature.denominator) {
      continue;
    }
    // At 480 ticks per quarter in 4/4, a change at tick 4800 is 2.5 bars in; rounding up counts
    // the cut bar, and the new segment begins at bar 4.
    const double bars = (tick - last.startTick) / last.barTicks;
    const auto firstBar = last.firstBar + static_cast<std::uint64_t>(std::ceil(bars));
    segments_.push_back(segment_for(tick, firstBar, signature));
  }
}

std::size_t Meter::segment_at(double tick) const {
  const auto after = std::upper_bound(
      segments_.begin(), segments_.end(), tick,
      [](double value, const Segment& segment) { return value < segment.startTick; });
  return after == segments_.begin() ? 0 : static_cast<std::size_t>(after - segments_.begin()) - 1;
}

std::uint64_t Meter::bar_at(double tick) const {
  if (tick < 0) tick = 0;
  const Segment& segment = segments_[segment_at(tick)];
  return segment.firstBar +
         static_cast<std::uint64_t>((tick - segment.startTick) / segment.barTicks);
}

TimeSignature Meter::signature_at(double tick) const {
  return segments_[segment_at(tick < 0 ? 0 : tick)].signature;
}

}  // namespace sonvel_tool
