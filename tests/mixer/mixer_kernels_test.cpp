// The machine's fastest form of each resampler's loop against the portable
// form, on the same samples: the same numbers to the last bit, whatever the
// lanes, the blocks of four or eight frames, and the frames after them.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mixer/kernel_support.hpp"
#include "mixer/mix_kernels.hpp"
#include "mixer/sinc_filters.hpp"

namespace {

using namespace platform;
using namespace platform::mixer;

TEST(MixerKernels, TheMachinesFormsGiveThePortableNumbers) {
  if (!has_avx2()) GTEST_SKIP() << "this machine runs the portable forms only";
  prepare_sinc_filters();
  std::mt19937 random(5);
  std::vector<std::uint8_t> source(4 * 4096);
  for (std::uint8_t& byte : source) byte = static_cast<std::uint8_t>(random());
  // Steps in 32.32: up-sampling, the same rate, and ratios that stretch the filter.
  const std::uint64_t steps[] = {0xB3333333u, 0x100000000u, 0x173333333u, 0x319999999u,
                                 0x7E6666666u};
  for (const bool sinc : {false, true}) {
    for (const WORD bits : {WORD{8}, WORD{16}}) {
      // 8-bit linear has the portable form only.
      if (!sinc && bits == 8) continue;
      for (const WORD channels : {WORD{1}, WORD{2}}) {
        for (const WORD out : {WORD{1}, WORD{2}}) {
          for (const std::uint64_t step : steps) {
            SCOPED_TRACE(::testing::Message()
                         << (sinc ? "sinc " : "linear ") << bits << "-bit, " << channels << " to "
                         << out << ", step 0x" << std::hex << step);
            Stretch stretch;
            stretch.src = source.data();
            stretch.pos = (std::uint64_t{200} << 32) + 0x5F3A1C07u;
            stretch.inc = step;
            stretch.count = 37;
            stretch.left = GainLine{0.3f, 0.001f};
            stretch.right = GainLine{0.7f, -0.002f};
            stretch.filter = sinc ? &sinc_filter_for(step) : nullptr;
            std::vector<float> fastLeft(64, 0.25f);
            std::vector<float> fastRight(64, -0.5f);
            std::vector<float> portableLeft = fastLeft;
            std::vector<float> portableRight = fastRight;
            stretch.outLeft = fastLeft.data();
            stretch.outRight = out == 2 ? fastRight.data() : nullptr;
            (sinc ? sinc_kernel : linear_kernel)(bits, channels, out)(stretch);
            stretch.outLeft = portableLeft.data();
            stretch.outRight = out == 2 ? portableRight.data() : nullptr;
            (sinc ? portable_sinc_kernel : portable_linear_kernel)(bits, channels, out)(stretch);
            for (std::size_t i = 0; i < 64; ++i) {
              ASSERT_EQ(fastLeft[i], portableLeft[i]) << "frame " << i;
              ASSERT_EQ(fastRight[i], portableRight[i]) << "frame " << i;
            }
            EXPECT_NE(fastLeft[36], 0.25f);  // the stretch was mixed
          }
        }
      }
    }
  }
}

TEST(MixerKernels, AStretchThatEndsWithItsSourceReadsNothingPastIt) {
  if (!has_avx2()) GTEST_SKIP() << "this machine runs the portable forms only";
  std::mt19937 random(9);
  // Steps up to the largest at which eight frames' neighbours are read in one go.
  for (const std::uint64_t step : {std::uint64_t{0x40000000u}, std::uint64_t{0xB3333333u},
                                   std::uint64_t{0x100000000u}, std::uint64_t{0x1DB6DB6DBu}}) {
    for (const WORD channels : {WORD{1}, WORD{2}}) {
      SCOPED_TRACE(::testing::Message() << channels << " channels, step 0x" << std::hex << step);
      constexpr std::size_t kCount = 61;
      const std::size_t frameBytes = 2u * channels;
      // The last frame read is the source's last: under AddressSanitizer a
      // read past it stops the test.
      const std::uint64_t start = std::uint64_t{40} << 32 | 0x9E3779B9u;
      const std::size_t frames = static_cast<std::size_t>((start + (kCount - 1) * step) >> 32) + 2;
      std::vector<std::uint8_t> source(frames * frameBytes);
      for (std::uint8_t& byte : source) byte = static_cast<std::uint8_t>(random());
      Stretch stretch;
      stretch.src = source.data();
      stretch.pos = start;
      stretch.inc = step;
      stretch.count = kCount;
      stretch.left = GainLine{0.5f, 0.0f};
      stretch.right = GainLine{0.25f, 0.0f};
      std::vector<float> fastLeft(kCount, 0.0f);
      std::vector<float> fastRight(kCount, 0.0f);
      std::vector<float> portableLeft = fastLeft;
      std::vector<float> portableRight = fastRight;
      stretch.outLeft = fastLeft.data();
      stretch.outRight = fastRight.data();
      linear_kernel(16, channels, 2)(stretch);
      stretch.outLeft = portableLeft.data();
      stretch.outRight = portableRight.data();
      portable_linear_kernel(16, channels, 2)(stretch);
      EXPECT_EQ(fastLeft, portableLeft);
      EXPECT_EQ(fastRight, portableRight);
    }
  }
}

}  // namespace
