#pragma once
// Where rendered frames go: interleaved floats, full scale at 1.0. A render
// runs into a sink; a first pass into a meter tells a file's peak and length
// before the file is written.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace render {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // False once the sink takes no more (a file at the size its header holds).
  virtual bool write(const float* interleaved, std::size_t frames) = 0;
};

// Counts frames and keeps the largest magnitude.
class PeakMeter final : public FrameSink {
 public:
  explicit PeakMeter(unsigned channels) : channels_(channels) {}
  bool write(const float* interleaved, std::size_t frames) override {
    for (std::size_t i = 0; i < frames * channels_; ++i) {
      peak_ = std::fmax(peak_, std::fabs(interleaved[i]));
    }
    frames_ += frames;
    return true;
  }
  float peak() const { return peak_; }
  std::uint64_t frames() const { return frames_; }

 private:
  unsigned channels_;
  float peak_ = 0.0f;
  std::uint64_t frames_ = 0;
};

}  // namespace render
