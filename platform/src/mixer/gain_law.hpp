#pragma once
// The device's volume and pan laws. Both are attenuations in hundredths of a
// decibel: volume lowers both channels, pan lowers only the far one (a pan to
// the left lowers the right channel). An attenuation of 100 dB or more is
// silence, exactly zero.

#include <cmath>

#include "platform/win_types.hpp"

namespace platform::mixer {

struct StereoGain {
  float left = 1.0f;
  float right = 1.0f;
};

inline float attenuation_gain(LONG hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0));
}

inline StereoGain stereo_gain(LONG volume, LONG pan) {
  const LONG leftCut = pan > 0 ? pan : 0;
  const LONG rightCut = pan < 0 ? -pan : 0;
  return {attenuation_gain(volume - leftCut), attenuation_gain(volume - rightCut)};
}

}  // namespace platform::mixer
