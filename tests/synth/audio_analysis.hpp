#pragma once
// Measurements on rendered 16-bit interleaved stereo, for the synth's tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace synth_test {

inline constexpr double kRateHz = 44100.0;

inline std::size_t frame_at_ms(double ms, double rateHz = kRateHz) {
  return static_cast<std::size_t>(ms * rateHz / 1000.0);
}

// The largest absolute sample of either channel over [fromMs, toMs).
inline int peak(const std::vector<std::int16_t>& stereo, double fromMs, double toMs,
                double rateHz = kRateHz) {
  std::size_t from = frame_at_ms(fromMs, rateHz) * 2;
  std::size_t to = std::min(frame_at_ms(toMs, rateHz) * 2, stereo.size());
  int largest = 0;
  for (std::size_t i = from; i < to; ++i) largest = std::max(largest, std::abs(int{stereo[i]}));
  return largest;
}

// The same for one channel (0 left, 1 right).
inline int channel_peak(const std::vector<std::int16_t>& stereo, int channel, double fromMs,
                        double toMs) {
  std::size_t from = frame_at_ms(fromMs) * 2 + static_cast<std::size_t>(channel);
  std::size_t to = std::min(frame_at_ms(toMs) * 2, stereo.size());
  int largest = 0;
  for (std::size_t i = from; i < to; i += 2) largest = std::max(largest, std::abs(int{stereo[i]}));
  return largest;
}

// Note onsets in ms: the first frame at or above `level` and four times louder
// than anything in the 40 ms before its last 5 ms (which may hold the start
// of its own attack), so a note is found over the fading tail of the one
// before. The onset is then put back to where the rise began: the first of
// those 5 ms louder than the tail (and than a quarter of `level`). Onsets
// closer than 100 ms count as one.
inline std::vector<double> onsets_ms(const std::vector<std::int16_t>& stereo, int level = 200,
                                     double rateHz = kRateHz) {
  std::size_t frames = stereo.size() / 2;
  std::vector<int> envelope(frames);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    envelope[frame] =
        std::max(std::abs(int{stereo[frame * 2]}), std::abs(int{stereo[frame * 2 + 1]}));
  }
  std::size_t window = frame_at_ms(40.0, rateHz);
  std::size_t attack = frame_at_ms(5.0, rateHz);
  std::size_t refractory = frame_at_ms(100.0, rateHz);
  std::vector<double> found;
  std::size_t frame = 0;
  while (frame < frames) {
    if (envelope[frame] >= level) {
      std::size_t from = frame > window ? frame - window : 0;
      std::size_t to = frame > attack ? frame - attack : 0;
      int before = 0;
      for (std::size_t i = from; i < to; ++i) before = std::max(before, envelope[i]);
      if (envelope[frame] >= 4 * before) {
        int floor = std::max(before, level / 4);
        std::size_t start = to;
        while (envelope[start] <= floor) ++start;
        found.push_back(static_cast<double>(start) * 1000.0 / rateHz);
        frame += refractory;
        continue;
      }
    }
    ++frame;
  }
  return found;
}

// Fundamental frequency of the left channel over [fromMs, toMs), searched
// between 200 and 1000 Hz: the lag of the strongest autocorrelation, refined
// between its neighbours.
inline double frequency_hz(const std::vector<std::int16_t>& stereo, double fromMs, double toMs) {
  std::size_t from = frame_at_ms(fromMs);
  std::size_t to = std::min(frame_at_ms(toMs), stereo.size() / 2);
  auto minLag = static_cast<std::size_t>(kRateHz / 1000.0);
  auto maxLag = static_cast<std::size_t>(kRateHz / 200.0);
  if (to <= from + maxLag + 1) return 0.0;
  auto correlation = [&](std::size_t lag) {
    double sum = 0.0;
    for (std::size_t frame = from; frame + lag < to; ++frame) {
      sum +=
          static_cast<double>(stereo[frame * 2]) * static_cast<double>(stereo[(frame + lag) * 2]);
    }
    return sum / static_cast<double>(to - from - lag);
  };
  std::vector<double> values(maxLag + 2);
  for (std::size_t lag = minLag - 1; lag <= maxLag + 1; ++lag) values[lag] = correlation(lag);
  std::size_t best = minLag;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    if (values[lag] > values[best]) best = lag;
  }
  double left = values[best - 1];
  double middle = values[best];
  double right = values[best + 1];
  double shift = 0.5 * (left - right) / (left - 2.0 * middle + right);
  return kRateHz / (static_cast<double>(best) + shift);
}

}  // namespace synth_test
