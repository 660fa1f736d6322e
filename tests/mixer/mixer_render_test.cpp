#include <algorithm>
#include <cstdlib>

#include "mixer_fixture.hpp"

namespace mixer_test {
namespace {

// A half-scale constant: each output sample is 16384 times the channel's gain.
constexpr std::int16_t kHalf = 16384;

struct LawCase {
  LONG volume;
  LONG pan;
  double left;  // expected gain
  double right;
};

TEST_P(MixerBothTest, VolumeAndPanFollowTheDecibelLaws) {
  const LawCase cases[] = {
      {0, 0, 1.0, 1.0},
      {-600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
      {-2000, 0, 0.1, 0.1},
      {-4000, 0, 0.01, 0.01},
      {0, -2000, 1.0, 0.1},  // pan left lowers the right channel only
      {0, 2000, 0.1, 1.0},   // pan right lowers the left channel only
      {-600, 600, std::pow(10.0, -0.6), std::pow(10.0, -0.3)},
      {-10000, 0, 0.0, 0.0},  // the bottom of the range is silence, exactly
      {0, -10000, 1.0, 0.0},
      {0, 10000, 0.0, 1.0},
      {-5000, -6000, std::pow(10.0, -2.5), 0.0},  // 110 dB down is silence too
  };
  for (const LawCase& law : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << law.volume << " pan " << law.pan);
    IDirectSoundBuffer* constant = mono16(std::vector<std::int16_t>(2000, kHalf));
    ASSERT_EQ(constant->SetVolume(law.volume), DS_OK);
    ASSERT_EQ(constant->SetPan(law.pan), DS_OK);
    ASSERT_EQ(constant->Play(0, 0, 0), DS_OK);
    const std::vector<std::int16_t> out = render(1000);
    ASSERT_EQ(constant->Stop(), DS_OK);
    render(1000);  // lets the fade of the stop pass before the next case
    const double expectedLeft = std::round(kHalf * law.left);
    const double expectedRight = std::round(kHalf * law.right);
    for (std::size_t i = 0; i < 1000; ++i) {
      // One step of the 16-bit output: the rounding of the float mix.
      ASSERT_NEAR(out[2 * i], expectedLeft, 1) << "frame " << i;
      ASSERT_NEAR(out[2 * i + 1], expectedRight, 1) << "frame " << i;
    }
  }
}

// Linear interpolation at a whole ratio reads frames as they are.
TEST_F(MixerTest, DoublingTheFrequencyHalvesTheLengthAndDoublesThePitch) {
  // 4410 frames of a sine with a period of 100 frames: 44 periods and a bit.
  const std::vector<std::int16_t> tone = sine(4410, 100.0, 12000.0);
  IDirectSoundBuffer* normal = mono16(tone);
  ASSERT_EQ(normal->Play(0, 0, 0), DS_OK);
  const std::vector<std::int16_t> atRate = channel(render(6000), 0);
  IDirectSoundBuffer* doubled = mono16(tone);
  ASSERT_EQ(doubled->SetFrequency(2 * kMixRate), DS_OK);
  ASSERT_EQ(doubled->Play(0, 0, 0), DS_OK);
  const std::vector<std::int16_t> fast = channel(render(6000), 0);

  EXPECT_EQ(sounding_length(atRate), 4410u);
  EXPECT_EQ(sounding_length(fast), 2205u);
  // The same number of periods in half the frames.
  EXPECT_EQ(rising_zero_crossings(fast, 2205), rising_zero_crossings(atRate, 4410));
  // Sample by sample: every second source sample, at the period of 50 frames.
  for (std::size_t i = 0; i < 2205; ++i) ASSERT_NEAR(fast[i], tone[2 * i], 1) << "frame " << i;
}

TEST_P(MixerBothTest, ALoopWrapsWithoutAGap) {
  // Ten whole periods, so that the loop's wrap continues the sine.
  const double period = 64.0;
  const std::vector<std::int16_t> tone = sine(640, period, 12000.0);
  IDirectSoundBuffer* loop = mono16(tone);
  // An uneven ratio puts the interpolation across the wrap, between the last
  // frame and the first.
  const DWORD frequency = 30011;
  ASSERT_EQ(loop->SetFrequency(frequency), DS_OK);
  ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  const std::vector<std::int16_t> out = channel(render(5000), 0);
  const double step = static_cast<double>(frequency) / kMixRate;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double ideal = 12000.0 * std::sin(2.0 * M_PI * static_cast<double>(i) * step / period);
    // Linear interpolation between samples of a period of 64 frames is off by
    // at most 12000 * (2 pi / 64)^2 / 8, about 15; 20 allows for rounding.
    ASSERT_NEAR(out[i], ideal, 20.0) << "frame " << i;
  }
  EXPECT_EQ(status(loop), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_P(MixerBothTest, ASoundPlayedOnceEndsAtItsLastFrame) {
  struct Case {
    DWORD frequency;
    std::size_t frames;
  };
  for (const Case& c : {Case{kMixRate, 1000}, Case{kMixRate / 2, 2000}, Case{kMixRate * 4, 250}}) {
    SCOPED_TRACE(c.frequency);
    IDirectSoundBuffer* once = mono16(std::vector<std::int16_t>(1000, kHalf));
    ASSERT_EQ(once->SetFrequency(c.frequency), DS_OK);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    const std::vector<std::int16_t> left = channel(render(3000), 0);
    EXPECT_EQ(sounding_length(left), c.frames);
    EXPECT_EQ(status(once), 0u);
    // Ended: the cursor is back at the start, and the buffer plays again from there.
    EXPECT_EQ(cursor(once), 0u);
  }
}

TEST_P(MixerBothTest, TheCursorReportsWhatHasBeenRendered) {
  IDirectSoundBuffer* stereo =
      buffer(pcm(2, 16, 22050), s16_bytes(std::vector<std::int16_t>(2 * 8000, 100)));
  ASSERT_EQ(stereo->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(cursor(stereo), 0u);
  render(1000);
  // Half a source frame per output frame, four bytes a frame.
  EXPECT_EQ(cursor(stereo), 500u * 4);
  render(1);
  EXPECT_EQ(cursor(stereo), 500u * 4);  // 500.5 frames: the cursor moves by whole frames
  render(15001);
  EXPECT_EQ(cursor(stereo), (8001u - 8000u) * 4);  // 8001 frames consumed, wrapped once
  ASSERT_EQ(stereo->Stop(), DS_OK);
  render(500);
  EXPECT_EQ(cursor(stereo), 4u);  // a stopped buffer stays where it stopped
  ASSERT_EQ(stereo->SetCurrentPosition(4003), DS_OK);
  EXPECT_EQ(cursor(stereo), 4000u);  // to the start of its frame
}

// A render that ends exactly where a loop wraps leaves the cursor at the
// start, never at the buffer's size, and the host can set what it read.
TEST_P(MixerBothTest, ALoopCursorStaysBelowTheBufferSizeAtTheWrap) {
  struct Case {
    DWORD frequency;  // of a loop of 1000 frames at the mix rate
    std::size_t frames;
    DWORD cursor;
  };
  for (const Case& c : {Case{kMixRate, 1000, 0}, Case{kMixRate, 2000, 0}, Case{kMixRate, 1024, 48},
                        Case{kMixRate * 2, 500, 0}, Case{kMixRate / 2, 4000, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, " << c.frames << " frames");
    IDirectSoundBuffer* loop = mono16(std::vector<std::int16_t>(1000, 1000));
    ASSERT_EQ(loop->SetFrequency(c.frequency), DS_OK);
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    render(c.frames);
    const DWORD read = cursor(loop);
    EXPECT_EQ(read, c.cursor);
    EXPECT_EQ(loop->SetCurrentPosition(read), DS_OK);
    ASSERT_EQ(loop->Stop(), DS_OK);
    render(1000);
  }
}

TEST_P(MixerBothTest, StatusWordsFollowPlayLoopStopAndTheEnd) {
  IDirectSoundBuffer* sound = mono16(std::vector<std::int16_t>(441, 1000));
  EXPECT_EQ(status(sound), 0u);
  ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(status(sound), DSBSTATUS_PLAYING);
  ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);  // a playing sound turns into a loop
  EXPECT_EQ(status(sound), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  render(1000);
  EXPECT_EQ(status(sound), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
  render(1000);
  EXPECT_EQ(status(sound), 0u);
  ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
  ASSERT_EQ(sound->Stop(), DS_OK);
  EXPECT_EQ(status(sound), 0u);
}

TEST_P(MixerBothTest, ADuplicateSharesTheSamplesAndPlaysOnItsOwn) {
  IDirectSoundBuffer* source = mono16(std::vector<std::int16_t>(4000, 8000));
  ASSERT_EQ(source->SetPan(-10000), DS_OK);  // the source only on the left
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(source, &copy), DS_OK);
  made.push_back(copy);
  ASSERT_EQ(copy->SetPan(10000), DS_OK);  // the duplicate only on the right

  void* sourceBytes = nullptr;
  void* copyBytes = nullptr;
  DWORD length = 0;
  ASSERT_EQ(source->Lock(0, 8000, &sourceBytes, &length, nullptr, nullptr, 0), DS_OK);
  ASSERT_EQ(source->Unlock(sourceBytes, length, nullptr, 0), DS_OK);
  ASSERT_EQ(copy->Lock(0, 8000, &copyBytes, &length, nullptr, nullptr, 0), DS_OK);
  ASSERT_EQ(copy->Unlock(copyBytes, length, nullptr, 0), DS_OK);
  EXPECT_EQ(sourceBytes, copyBytes);

  ASSERT_EQ(source->Play(0, 0, 0), DS_OK);
  ASSERT_EQ(copy->Play(0, 0, 0), DS_OK);
  const std::vector<std::int16_t> both = render(1000);
  EXPECT_EQ(both[2 * 999], 8000);
  EXPECT_EQ(both[2 * 999 + 1], 8000);
  ASSERT_EQ(source->Stop(), DS_OK);
  const std::vector<std::int16_t> after = render(2000);
  EXPECT_EQ(sounding_length(channel(after, 0)) < 300u, true);  // the source's fade-out only
  EXPECT_EQ(sounding_length(channel(after, 1)), 2000u);
  EXPECT_EQ(cursor(source), 1000u * 2);
  EXPECT_EQ(cursor(copy), 3000u * 2);
  EXPECT_EQ(status(copy), DSBSTATUS_PLAYING);

  // The duplicate keeps the samples alive when the source goes.
  made.erase(std::find(made.begin(), made.end(), source));
  EXPECT_EQ(source->Release(), 0u);
  const std::vector<std::int16_t> last = render(1000);
  EXPECT_EQ(sounding_length(channel(last, 1)), 1000u);
  EXPECT_EQ(last[2 * 999 + 1], 8000);
}

TEST_P(MixerBothTest, StoppingFadesOutWithoutAJump) {
  IDirectSoundBuffer* sound = mono16(std::vector<std::int16_t>(44100, kHalf));
  ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  render(1000);
  ASSERT_EQ(sound->Stop(), DS_OK);
  const std::vector<std::int16_t> tail = channel(render(1000), 0);
  // Down to silence within the 5 ms fade, never rising, in steps far below a jump.
  EXPECT_LE(sounding_length(tail), 221u);
  EXPECT_GT(sounding_length(tail), 100u);
  std::int16_t before = kHalf;
  for (std::int16_t sample : tail) {
    ASSERT_LE(sample, before);
    ASSERT_LE(before - sample, 100);
    before = sample;
  }
}

TEST_P(MixerBothTest, AVolumeChangeGlidesAndThenHolds) {
  IDirectSoundBuffer* sound = mono16(std::vector<std::int16_t>(44100, kHalf));
  ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  render(100);
  ASSERT_EQ(sound->SetVolume(-2000), DS_OK);
  const std::vector<std::int16_t> glide = channel(render(1000), 0);
  EXPECT_GT(glide[10], 1638 + 1000);  // not yet at the new level
  for (std::size_t i = 1; i < glide.size(); ++i) ASSERT_LE(std::abs(glide[i] - glide[i - 1]), 200);
  EXPECT_NEAR(glide.back(), 1638, 1);
}

TEST_P(MixerBothTest, AChangeOfFrequencyKeepsThePhase) {
  IDirectSoundBuffer* sound = mono16(sine(6400, 64.0, 12000.0));
  ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<std::int16_t> out = channel(render(777), 0);
  ASSERT_EQ(sound->SetFrequency(kMixRate * 3 / 2), DS_OK);
  const std::vector<std::int16_t> faster = channel(render(777), 0);
  out.insert(out.end(), faster.begin(), faster.end());
  // Neighbouring samples of a sine of period 64 (or 42.7) differ by at most
  // amplitude * 2 pi / period: no step at the change.
  for (std::size_t i = 1; i < out.size(); ++i) {
    ASSERT_LE(std::abs(out[i] - out[i - 1]), 1800) << "frame " << i;
  }
}

TEST_P(MixerBothTest, EightBitSamplesAreUnsignedAndStereoKeepsItsSides) {
  // Frames of (left, right): 0xC0 is half scale up, 0x40 half scale down.
  IDirectSoundBuffer* sound = buffer(pcm(2, 8, kMixRate), std::vector<std::uint8_t>(2000, 0x80));
  void* bytes = nullptr;
  DWORD length = 0;
  ASSERT_EQ(sound->Lock(0, 2000, &bytes, &length, nullptr, nullptr, 0), DS_OK);
  auto* frames = static_cast<std::uint8_t*>(bytes);
  for (DWORD i = 0; i < length; i += 2) {
    frames[i] = 0xC0;
    frames[i + 1] = 0x40;
  }
  ASSERT_EQ(sound->Unlock(bytes, length, nullptr, 0), DS_OK);
  ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
  const std::vector<std::int16_t> out = render(1000);
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[1], -16384);
  EXPECT_EQ(sounding_length(channel(out, 0)), 1000u);
}

TEST_P(MixerBothTest, TheMixTakesThePrimaryFormat) {
  ASSERT_EQ(primary->SetFormat(nullptr), DSERR_INVALIDPARAM);
  WAVEFORMATEX mono = pcm(1, 16, 22050);
  ASSERT_EQ(primary->SetFormat(&mono), DS_OK);
  EXPECT_EQ(mixer.mix_format().nChannels, 1);
  EXPECT_EQ(mixer.mix_format().nSamplesPerSec, 22050u);
  IDirectSoundBuffer* stereo = buffer(pcm(2, 16, 22050), s16_bytes({1000, 3000, 1000, 3000}));
  ASSERT_EQ(stereo->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  const std::vector<std::int16_t> out = render(10);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[5], 2000);  // both sides, halved
}

TEST_P(MixerBothTest, SamplesMixAndClip) {
  IDirectSoundBuffer* a = mono16(std::vector<std::int16_t>(1000, 20000));
  IDirectSoundBuffer* b = mono16(std::vector<std::int16_t>(1000, 20000));
  IDirectSoundBuffer* c = mono16(std::vector<std::int16_t>(1000, -30000));
  ASSERT_EQ(a->Play(0, 0, 0), DS_OK);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(render(1)[0], 32767);
  ASSERT_EQ(c->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(render(1)[0], 10000);
  ASSERT_EQ(a->Stop(), DS_OK);
  ASSERT_EQ(b->Stop(), DS_OK);
  render(1000);
  ASSERT_EQ(c->Play(0, 0, 0), DS_OK);
  const std::vector<std::int16_t> low = render(1);
  EXPECT_EQ(low[0], -30000);
  IDirectSoundBuffer* d = mono16(std::vector<std::int16_t>(1000, -30000));
  ASSERT_EQ(d->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(render(1)[0], -32768);
}

INSTANTIATE_TEST_SUITE_P(Resamplers, MixerBothTest,
                         ::testing::Values(Resampler::Linear, Resampler::Sinc), resampler_name);

}  // namespace
}  // namespace mixer_test
