#pragma once
// How the mixer turns a buffer's frequency into the mix rate.

namespace platform {

enum class Resampler : unsigned {
  // A windowed-sinc filter, band-limited to the lower of the two rates:
  // pitching up or mixing below a sound's rate does not fold its top back down.
  Sinc,
  // Straight lines between neighbouring frames: cheaper, and it aliases.
  Linear,
  count_,
};

}  // namespace platform
