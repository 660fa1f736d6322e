// The band-limited resampler, measured from what it renders.

#include <algorithm>

#include "mixer_fixture.hpp"

namespace mixer_test {
namespace {

constexpr double kAmplitude = 16000.0;

class ResamplerTest : public MixerTest {
 protected:
  ResamplerTest() : MixerTest(Resampler::Sinc) {}

  // Two seconds of the tone at its source rate, pitched up by 2, through a
  // mono primary at 22050 Hz; frames 1000 to 9000 of the mix.
  std::vector<std::int16_t> pitched(const PitchedTone& tone) {
    WAVEFORMATEX mono = pcm(1, 16, kPrimaryRate);
    EXPECT_EQ(primary->SetFormat(&mono), DS_OK);
    IDirectSoundBuffer* sound = mono16(
        sine(2 * tone.sourceRate, tone.sourceRate / tone.toneHz, kAmplitude), tone.sourceRate);
    EXPECT_EQ(sound->SetFrequency(2 * tone.sourceRate), DS_OK);
    EXPECT_EQ(sound->Play(0, 0, 0), DS_OK);
    return render(9000);
  }
};

TEST_F(ResamplerTest, TonesPitchedUpLeaveNoImagesAboveMinus60Db) {
  for (const PitchedTone& tone : pitched_tones()) {
    SCOPED_TRACE(::testing::Message() << tone.toneHz << " Hz at " << tone.sourceRate << " Hz");
    const std::vector<std::int16_t> out = pitched(tone);
    const double cycles = tone.kept ? 2.0 * tone.toneHz / kPrimaryRate : 0.0;
    const ToneFit fit = fit_tone(out, 1000, 9000, cycles, kAmplitude);
    EXPECT_LT(fit.residualDb, -60.0);
    // A tone in the band comes through whole; one above it is gone.
    if (tone.kept) {
      EXPECT_NEAR(fit.amplitude, kAmplitude, kAmplitude * 0.01);
    }
    ASSERT_EQ(made.back()->Stop(), DS_OK);
    render(1000);
  }
}

// Every phase's weights add up to one exactly: a constant stays the same
// constant at any ratio, up to the rounding of the weights between two phases
// (a few parts in 16384).
TEST_F(ResamplerTest, AConstantStaysConstantAtAnyRatio) {
  for (const DWORD frequency : {44100u, 30011u, 44101u, 62000u, 88200u, 200000u}) {
    SCOPED_TRACE(frequency);
    IDirectSoundBuffer* constant = mono16(std::vector<std::int16_t>(44100, 16384));
    ASSERT_EQ(constant->SetFrequency(frequency), DS_OK);
    ASSERT_EQ(constant->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<std::int16_t> left = channel(render(4000), 0);
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_NEAR(left[i], 16384, 8) << "frame " << i;
    ASSERT_EQ(constant->Stop(), DS_OK);
    render(1000);
  }
}

// The window reaches past both ends: a sound played once is silent before its
// start and after its end, so a short one comes out as its own band-limited
// shape, in both channels of a stereo source and from 8-bit samples as well.
TEST_F(ResamplerTest, TheWindowSeesSilenceRoundASoundPlayedOnce) {
  // Three frames of a click, 8-bit stereo: left up, right down.
  IDirectSoundBuffer* click = buffer(pcm(2, 8, kMixRate), {0xC0, 0x40, 0xC0, 0x40, 0xC0, 0x40});
  ASSERT_EQ(click->Play(0, 0, 0), DS_OK);
  const std::vector<std::int16_t> out = render(16);
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[1], -16384);
  EXPECT_EQ(out[2 * 2], 16384);
  EXPECT_EQ(out[2 * 3], 0);  // ended after its three frames
  EXPECT_EQ(status(click), 0u);
}

}  // namespace
}  // namespace mixer_test
