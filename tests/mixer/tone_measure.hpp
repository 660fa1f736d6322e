#pragma once
// Tones for the mixer's tests and its bench: making them, and how far a
// rendering is from one. The tone, at the frequency it must have, is fitted by
// least squares (its cosine and sine parts); what is left over is everything
// else the resampler made: images, aliases, noise.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mixer_test {

inline std::vector<std::int16_t> sine(std::size_t frames, double periodFrames, double amplitude) {
  std::vector<std::int16_t> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<std::int16_t>(
        std::lround(amplitude * std::sin(2.0 * M_PI * static_cast<double>(i) / periodFrames)));
  }
  return samples;
}

struct ToneFit {
  double amplitude = 0.0;   // of the fitted tone
  double residualDb = 0.0;  // RMS of what is left, in dB below a tone of `reference` amplitude
};

// Fits a tone of `cyclesPerFrame` (0 for none: everything is left over) to
// samples [from, to) and measures the rest against a tone of amplitude `reference`.
inline ToneFit fit_tone(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to,
                        double cyclesPerFrame, double reference) {
  double cc = 0.0;
  double ss = 0.0;
  double cs = 0.0;
  double xc = 0.0;
  double xs = 0.0;
  const double omega = 2.0 * M_PI * cyclesPerFrame;
  for (std::size_t i = from; i < to; ++i) {
    const double c = std::cos(omega * static_cast<double>(i));
    const double s = std::sin(omega * static_cast<double>(i));
    const double x = samples[i];
    cc += c * c;
    ss += s * s;
    cs += c * s;
    xc += x * c;
    xs += x * s;
  }
  double a = 0.0;
  double b = 0.0;
  const double determinant = cc * ss - cs * cs;
  if (cyclesPerFrame > 0.0 && determinant > 0.0) {
    a = (xc * ss - xs * cs) / determinant;
    b = (xs * cc - xc * cs) / determinant;
  }
  double left = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double fitted =
        a * std::cos(omega * static_cast<double>(i)) + b * std::sin(omega * static_cast<double>(i));
    left += (samples[i] - fitted) * (samples[i] - fitted);
  }
  const double rms = std::sqrt(left / static_cast<double>(to - from));
  ToneFit fit;
  fit.amplitude = std::hypot(a, b);
  fit.residualDb = 20.0 * std::log10(std::max(rms, 1e-9) / (reference / std::sqrt(2.0)));
  return fit;
}

// Tones pitched up by 2 and played through a 22050 Hz primary: their source
// rate, their frequency at it, and whether they stay below the band's edge
// once pitched up (else they lie above the mix's Nyquist frequency and must
// be gone, not folded back down).
struct PitchedTone {
  unsigned sourceRate;
  double toneHz;
  bool kept;
};

inline constexpr unsigned kPrimaryRate = 22050;

inline const std::vector<PitchedTone>& pitched_tones() {
  static const std::vector<PitchedTone> tones = {
      // Ratio 2: the source's every other frame, were it not for the filter.
      {22050, 1000.0, true},
      {22050, 3800.0, true},
      {22050, 7500.0, false},
      {22050, 10500.0, false},
      // Ratio 4.
      {44100, 1500.0, true},
      {44100, 3500.0, true},
      {44100, 8000.0, false},
      {44100, 20000.0, false},
      // Ratio 1.45: every output frame between two source frames.
      {16000, 2000.0, true},
      {16000, 3500.0, true},
      {16000, 7000.0, false},
      {16000, 7800.0, false},
      // Ratio 0.73, up-sampled: the images of the source's own rate.
      {8000, 1000.0, true},
      {8000, 2500.0, true},
  };
  return tones;
}

}  // namespace mixer_test
