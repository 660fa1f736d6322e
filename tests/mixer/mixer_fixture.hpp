/*
 * Lets a test drive the mixer through its DirectSound interface and get plain samples back,
 * without an audio device. Sound goes in through buffer or mono16 and comes out of render, or
 * through Collect when a clock is advanced instead. The free functions then turn the output into
 * something to compare: channel splits stereo first, because sounding_length and
 * rising_zero_crossings expect a single channel.
 */
#pragma once
// A mixer with its device and primary buffer open, and helpers that fill a
// buffer with samples and render offline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/mixer_sound.hpp"
#include "platform/sound_rules.hpp"
#include "tone_measure.hpp"

namespace mixer_test {

using namespace platform;

// Also the default rate of mono16, so that such a buffer plays one of its frames per mixed frame;
// tests that count exact frames rely on the mixer starting at this rate.
inline constexpr DWORD kMixRate = 44100;
inline constexpr DWORD kControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

inline WAVEFORMATEX pcm(WORD channels, WORD bits, DWORD rate) {
  return pcm_format(channels, bits, rate);
}

// 16-bit little-endian bytes of the given samples.
inline std::vector<std::uint8_t> s16_bytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Made unsigned before it is split, so that negative samples keep their bit pattern: -2
    // becomes 0xFFFE and is stored as FE, FF.
    const auto value = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

class MixerTest : public ::testing::Test {
 protected:
  // The null option is where PlacementTest passes its simulated clock; tests on this fixture run
  // without one.
  explicit MixerTest(Resampler resampler = Resampler::Linear)
      : mixer(mixer::MixerOptions{resampler, nullptr}) {}

  void SetUp() override {
    ASSERT_EQ(mixer.DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    // Priority is the level at which DirectSound lets a program set the primary buffer's format.
    ASSERT_EQ(device->SetCooperativeLevel(1, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), DS_OK);
  }

  // Gives up the one reference held on each object, the device last because the others were made
  // from it. A test must not release a pointer it got from buffer or mono16 without adding a
  // reference first.
  void TearDown() override {
    for (IDirectSoundBuffer* buffer : made) buffer->Release();
    primary->Release();
    device->Release();
  }

  // A buffer holding exactly these bytes; the fixture releases it.
  IDirectSoundBuffer* buffer(const WAVEFORMATEX& format, const std::vector<std::uint8_t>& bytes,
                             DWORD flags = kControls) {
    WAVEFORMATEX copy = format;
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = flags;
    description.dwBufferBytes = static_cast<DWORD>(bytes.size());
    description.lpwfxFormat = &copy;
    IDirectSoundBuffer* made_ = nullptr;
    // EXPECT and not ASSERT, because a failing ASSERT returns no value and this function must
    // return a pointer. After a refusal the caller gets null.
    EXPECT_EQ(device->CreateSoundBuffer(&description, &made_, nullptr), DS_OK);
    if (made_ == nullptr) return nullptr;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0;
    DWORD secondBytes = 0;
    EXPECT_EQ(
        made_->Lock(0, description.dwBufferBytes, &first, &firstBytes, &second, &secondBytes, 0),
        DS_OK);
    // A lock of the whole buffer from offset 0 does not wrap, so the first region takes all the
    // bytes.
    std::memcpy(first, bytes.data(), firstBytes);
    EXPECT_EQ(made_->Unlock(first, firstBytes, second, secondBytes), DS_OK);
    made.push_back(made_);
    return made_;
  }

  IDirectSoundBuffer* mono16(const std::vector<std::int16_t>& samples, DWORD rate = kMixRate) {
    return buffer(pcm(1, 16, rate), s16_bytes(samples));
  }

  // Interleaved frames in the mix format.
  std::vector<std::int16_t> render(std::size_t frames) {
    // The size is in samples, not frames: 100 stereo frames need 200 values.
    std::vector<std::int16_t> out(frames * mixer.mix_format().nChannels);
    mixer.render(out.data(), frames);
    return out;
  }

  DWORD status(IDirectSoundBuffer* buffer) {
    // Starts at a value that cannot pass for a real status, since 0 means stopped and would hide a
    // call that wrote nothing.
    DWORD value = 0xFFFFFFFFu;
    EXPECT_EQ(buffer->GetStatus(&value), DS_OK);
    return value;
  }

  // Gives the play position in bytes, not frames.
  DWORD cursor(IDirectSoundBuffer* buffer) {
    DWORD play = 0xFFFFFFFFu;
    DWORD write = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    return play;
  }

  mixer::Mixer mixer;
  IDirectSound* device = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  std::vector<IDirectSoundBuffer*> made;
};

// Keeps everything an advancing clock renders.
class Collect final : public mixer::Mixer::Output {
 public:
  void write(const std::int16_t* frames, std::size_t count, const WAVEFORMATEX& format) override {
    // The count is in frames, so the end of the block lies count times the channels further on.
    samples.insert(samples.end(), frames, frames + count * format.nChannels);
  }
  std::vector<std::int16_t> samples;
};

// The behaviours that hold whichever resampler the mixer uses.
class MixerBothTest : public MixerTest, public ::testing::WithParamInterface<Resampler> {
 protected:
  // GetParam is static, so it can be called here before the WithParamInterface base is
  // constructed.
  MixerBothTest() : MixerTest(GetParam()) {}
};

inline std::string resampler_name(const ::testing::TestParamInfo<Resampler>& info) {
  return info.param == Resampler::Sinc ? "Sinc" : "Linear";
}

// Left and right of interleaved stereo frames.
inline std::vector<std::int16_t> channel(const std::vector<std::int16_t>& frames, int which) {
  std::vector<std::int16_t> out(frames.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = frames[2 * i + static_cast<std::size_t>(which)];
  return out;
}

// Frames until the last one that is not silent, plus one.
inline std::size_t sounding_length(const std::vector<std::int16_t>& mono) {
  // Silence between sounds counts towards the length: 0, 5, 0, 7, 0 gives 4. All silence gives 0.
  std::size_t length = 0;
  for (std::size_t i = 0; i < mono.size(); ++i) {
    if (mono[i] != 0) length = i + 1;
  }
  return length;
}

// Counts steps from below zero to zero or above among the first end samples; end must not exceed
// the size. For -1, 0, 3, -2, 4 it gives 2, since zero counts as already risen. A tone that starts
// at zero has no crossing counted at its first sample.
inline std::size_t rising_zero_crossings(const std::vector<std::int16_t>& mono, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < end; ++i) {
    if (mono[i - 1] < 0 && mono[i] >= 0) ++count;
  }
  return count;
}

}  // namespace mixer_test
