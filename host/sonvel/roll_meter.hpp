#pragma once
// Bars and beats in ticks, from the song's time signatures: 4/4 until the
// first one, and a signature that comes inside a bar starts a new bar there.

#include <cstdint>
#include <vector>

#include "sonvel/smf_meta.hpp"

namespace sonvel_tool {

class Meter {
 public:
  Meter(const std::vector<TimeSignature>& signatures, std::uint16_t ticksPerQuarter);

  // The number of the bar (1 for the first) that holds `tick`.
  std::uint64_t bar_at(double tick) const;
  // The signature in force at `tick`.
  TimeSignature signature_at(double tick) const;

  // Every bar start in [fromTick, toTick) whose number is 1 + a multiple of
  // `barStride`, and with `beats` every beat that does not start a bar, in
  // tick order: visit(tick, bar, startsBar).
  template <class Visit>
  void lines(double fromTick, double toTick, std::uint64_t barStride, bool beats,
             Visit&& visit) const;

 private:
  struct Segment {
    double startTick;
    double barTicks;
    double beatTicks;
    std::uint64_t firstBar;
    unsigned beatsPerBar;
    TimeSignature signature;
  };
  std::size_t segment_at(double tick) const;

  std::vector<Segment> segments_;
};

template <class Visit>
void Meter::lines(double fromTick, double toTick, std::uint64_t barStride, bool beats,
                  Visit&& visit) const {
  if (barStride == 0) barStride = 1;
  for (std::size_t i = fromTick < 0 ? 0 : segment_at(fromTick); i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    const double end = i + 1 < segments_.size() ? segments_[i + 1].startTick : toTick;
    const double until = end < toTick ? end : toTick;
    if (segment.startTick >= toTick) break;
    const double from = fromTick > segment.startTick ? fromTick : segment.startTick;
    // The first beat at or after `from`, counted from the segment's start.
    auto beat = static_cast<std::uint64_t>((from - segment.startTick) / segment.beatTicks);
    if (segment.startTick + static_cast<double>(beat) * segment.beatTicks < from) ++beat;
    while (true) {
      const double tick = segment.startTick + static_cast<double>(beat) * segment.beatTicks;
      if (tick >= until) break;
      const std::uint64_t inBar = beat % segment.beatsPerBar;
      const std::uint64_t bar = segment.firstBar + beat / segment.beatsPerBar;
      if (inBar == 0 && (bar - 1) % barStride == 0) {
        visit(tick, bar, true);
      } else if (inBar != 0 && beats) {
        visit(tick, bar, false);
      }
      // Without beats, on to the next bar that is shown.
      if (!beats) {
        const std::uint64_t nextShown = bar + barStride - (bar - 1) % barStride;
        beat = (nextShown - segment.firstBar) * segment.beatsPerBar;
      } else {
        ++beat;
      }
    }
  }
}

}  // namespace sonvel_tool
