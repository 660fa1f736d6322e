// A mix that no one hears (no output, or a full one) is not made, and yet
// every buffer's cursor and status move exactly as they do when it is heard.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio_out/wav_writer.hpp"
#include "mixer_fixture.hpp"
#include "tests/support/test_process.hpp"

namespace mixer_test {
namespace {

// Takes frames until it holds `limit` of them, then says it is full.
class LimitedOutput final : public mixer::Mixer::Output {
 public:
  explicit LimitedOutput(std::size_t limit) : limit_(limit) {}
  void write(const std::int16_t*, std::size_t count, const WAVEFORMATEX&) override {
    total += count;
  }
  bool full() const override { return total >= limit_; }
  std::size_t total = 0;

 private:
  std::size_t limit_;
};

// A mixer with its device open and two buffers: a short mono loop at another
// rate than the mix, and a stereo sound played once.
struct Rig {
  explicit Rig(Resampler resampler) : mixer(mixer::MixerOptions{resampler, nullptr}) {
    EXPECT_EQ(mixer.DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(device->SetCooperativeLevel(1, DSSCL_PRIORITY), DS_OK);
    loop = make(pcm(1, 16, 22050), 2 * 999);
    once = make(pcm(2, 16, 44100), 4 * 30000);
  }
  ~Rig() {
    loop->Release();
    once->Release();
    device->Release();
  }

  IDirectSoundBuffer* make(WAVEFORMATEX format, DWORD bytes) {
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = kControls;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* made = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &made, nullptr), DS_OK);
    void* first = nullptr;
    DWORD firstBytes = 0;
    EXPECT_EQ(made->Lock(0, bytes, &first, &firstBytes, nullptr, nullptr, 0), DS_OK);
    std::vector<std::uint8_t> ramp(firstBytes);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7);
    std::memcpy(first, ramp.data(), firstBytes);
    EXPECT_EQ(made->Unlock(first, firstBytes, nullptr, 0), DS_OK);
    return made;
  }

  // Cursor and status of both buffers.
  std::vector<DWORD> seen() {
    std::vector<DWORD> values;
    for (IDirectSoundBuffer* buffer : {loop, once}) {
      DWORD play = 0;
      DWORD write = 0;
      DWORD status = 0;
      EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
      EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
      values.insert(values.end(), {play, write, status});
    }
    return values;
  }

  // The same calls at the same times, whatever is attached; what the buffers
  // show after each step.
  std::vector<std::vector<DWORD>> play_through() {
    std::vector<std::vector<DWORD>> steps;
    const auto at = [&](std::uint64_t ms) {
      mixer.advance_to(ms);
      steps.push_back(seen());
    };
    at(0);
    EXPECT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(once->Play(0, 0, 0), DS_OK);
    at(3);
    at(40);
    EXPECT_EQ(loop->SetFrequency(31000), DS_OK);
    EXPECT_EQ(loop->SetVolume(-1200), DS_OK);  // a gain ramp, over several passes
    at(41);
    at(47);
    at(400);
    EXPECT_EQ(once->SetCurrentPosition(4 * 29000), DS_OK);
    at(401);
    at(1000);  // the sound played once has ended
    EXPECT_EQ(loop->Stop(), DS_OK);
    at(1500);
    EXPECT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    at(120'000);
    return steps;
  }

  mixer::Mixer mixer;
  IDirectSound* device = nullptr;
  IDirectSoundBuffer* loop = nullptr;
  IDirectSoundBuffer* once = nullptr;
};

TEST(MixerUnheard, CursorsAndStatusMoveAsInAHeardMix) {
  for (const Resampler resampler : {Resampler::Linear, Resampler::Sinc}) {
    Rig heard(resampler);
    LimitedOutput counted(SIZE_MAX);
    heard.mixer.attach(&counted);
    Rig unheard(resampler);
    LimitedOutput full(0);
    Rig filled(resampler);
    filled.mixer.attach(&full);
    const std::vector<std::vector<DWORD>> expected = heard.play_through();
    EXPECT_EQ(unheard.play_through(), expected);
    EXPECT_EQ(filled.play_through(), expected);
    EXPECT_EQ(full.total, 0u);
    EXPECT_EQ(counted.total, std::size_t{120} * kMixRate);
    heard.mixer.attach(nullptr);
    filled.mixer.attach(nullptr);
  }
}

TEST(MixerUnheard, AnOutputThatFillsUpGetsNoMoreAndTimeGoesOn) {
  Rig rig(Resampler::Sinc);
  LimitedOutput output(4410);
  rig.mixer.attach(&output);
  ASSERT_EQ(rig.loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // 441 frames a pass: the tenth fills it.
  for (std::uint64_t ms = 10; ms <= 200; ms += 10) rig.mixer.advance_to(ms);
  EXPECT_EQ(output.total, 4410u);
  // Days on, the loop's cursor is where its rate puts it: 22050 frames a
  // second round a loop of 999.
  rig.mixer.advance_to(3 * 86'400'000ull);
  EXPECT_EQ(output.total, 4410u);
  DWORD play = 0;
  DWORD write = 0;
  ASSERT_EQ(rig.loop->GetCurrentPosition(&play, &write), DS_OK);
  EXPECT_EQ(play, 2 * (3ull * 86400 * 22050 % 999));
  rig.mixer.attach(nullptr);
}

TEST(MixerUnheard, AWavFileTakesNoMoreFramesThanItsLimitAndSaysItIsFull) {
  const std::filesystem::path dir = test_process::fresh_directory("wav_limit");
  const std::string path = (dir / "cut.wav").string();
  {
    platform::audio_out::WavWriter file(path, 2, 44100, "test: ");
    ASSERT_TRUE(file.ok()) << file.error();
    file.set_frame_limit(1000);
    const std::vector<std::int16_t> frames(2 * 600, 99);
    file.write(frames.data(), 600);
    EXPECT_FALSE(file.full());
    file.write(frames.data(), 600);
    EXPECT_TRUE(file.full());
    file.write(frames.data(), 600);
    ASSERT_TRUE(file.close()) << file.error();
  }
  SF_INFO info{};
  SNDFILE* read = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(info.frames, 1000);
  sf_close(read);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mixer_test
