#include <sndfile.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "mixer/engine.hpp"
#include "mixer/samples.hpp"
#include "mixer_fixture.hpp"
#include "platform/sim_platform.hpp"

namespace mixer_test {
namespace {

// Counts what arrives, in the format it arrives in.
class CountingOutput final : public mixer::Mixer::Output {
 public:
  void write(const std::int16_t* frames, std::size_t count, const WAVEFORMATEX& format) override {
    total += count;
    rate = format.nSamplesPerSec;
    last.assign(frames, frames + count * format.nChannels);
  }
  std::size_t total = 0;
  DWORD rate = 0;
  std::vector<std::int16_t> last;
};

TEST_F(MixerTest, AdvancingTheClockRendersExactlyTheTimeThatPassed) {
  CountingOutput output;
  mixer.attach(&output);
  // Steps whose frame counts are not whole (44.1 frames a millisecond) add up
  // without drift, from time 0.
  std::uint64_t now = 0;
  for (std::uint64_t step : {1u, 7u, 13u, 1u, 1u, 250u, 3u, 724u}) {
    now += step;
    mixer.advance_to(now);
    EXPECT_EQ(output.total, now * kMixRate / 1000) << now;
  }
  EXPECT_EQ(output.total, 44100u);
  mixer.advance_to(now);  // no time, no frames
  EXPECT_EQ(output.total, 44100u);
  mixer.attach(nullptr);
}

TEST_F(MixerTest, AdvancingTheClockPlaysTheBuffers) {
  CountingOutput output;
  mixer.attach(&output);
  IDirectSoundBuffer* sound = mono16(std::vector<std::int16_t>(4410, 1234));
  mixer.advance_to(0);
  ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
  mixer.advance_to(50);
  EXPECT_EQ(cursor(sound), 2205u * 2);
  EXPECT_EQ(output.last.back(), 1234);
  mixer.advance_to(100);
  EXPECT_EQ(status(sound), 0u);  // exactly 100 ms of sound, ended
  mixer.attach(nullptr);
}

// A mixer stamping its calls with the simulated clock, with one buffer on
// each side: on the left a rising ramp (frame i holds 100 + 2 i), on the
// right a constant 10000.
class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mixer.DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    std::vector<std::int16_t> ramp(16000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(100 + 2 * i);
    left = make(ramp, -10000);
    right = make(std::vector<std::int16_t>(16000, 10000), 10000);
  }
  void TearDown() override {
    left->Release();
    right->Release();
    device->Release();
  }
  IDirectSoundBuffer* make(const std::vector<std::int16_t>& samples, LONG pan) {
    WAVEFORMATEX format = pcm(1, 16, kMixRate);
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = kControls;
    description.dwBufferBytes = static_cast<DWORD>(2 * samples.size());
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* made = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &made, nullptr), DS_OK);
    void* bytes = nullptr;
    DWORD length = 0;
    EXPECT_EQ(made->Lock(0, description.dwBufferBytes, &bytes, &length, nullptr, nullptr, 0),
              DS_OK);
    std::memcpy(bytes, s16_bytes(samples).data(), length);
    EXPECT_EQ(made->Unlock(bytes, length, nullptr, 0), DS_OK);
    EXPECT_EQ(made->SetPan(pan), DS_OK);
    return made;
  }

  sim::SimPlatform platform;
  mixer::Mixer mixer{mixer::MixerOptions{Resampler::Linear, &platform.clock()}};
  IDirectSound* device = nullptr;
  IDirectSoundBuffer* left = nullptr;
  IDirectSoundBuffer* right = nullptr;
};

// The calls come while nothing renders, as between two blocks of a real
// output; each takes effect at the frame of its time (ms x 44.1) all the same.
TEST_F(PlacementTest, CallsTakeEffectAtTheFrameOfTheirTime) {
  Collect output;
  mixer.attach(&output);
  platform.advance(10);
  ASSERT_EQ(left->Play(0, 0, DSBPLAY_LOOPING), DS_OK);  // frame 441
  platform.advance(3);
  ASSERT_EQ(left->SetFrequency(2 * kMixRate), DS_OK);  // frame 573
  platform.advance(7);
  ASSERT_EQ(right->Play(0, 0, DSBPLAY_LOOPING), DS_OK);  // frame 882
  platform.advance(3);
  ASSERT_EQ(right->SetVolume(-2000), DS_OK);  // frame 1014: a 3 ms glide to a tenth
  platform.advance(7);
  ASSERT_EQ(right->Stop(), DS_OK);  // frame 1323: a 5 ms fade
  platform.advance(5);
  ASSERT_EQ(left->SetCurrentPosition(0), DS_OK);  // frame 1543: the old sound fades out
  mixer.advance_to(50);
  mixer.attach(nullptr);

  ASSERT_EQ(output.samples.size(), 2u * 2205);
  const std::vector<std::int16_t> l = channel(output.samples, 0);
  const std::vector<std::int16_t> r = channel(output.samples, 1);
  EXPECT_EQ(l[440], 0);
  EXPECT_EQ(l[441], 100);
  EXPECT_EQ(l[573] - l[572], 2);  // a frame a frame, then two
  EXPECT_EQ(l[574] - l[573], 4);
  EXPECT_EQ(r[881], 0);
  EXPECT_EQ(r[882], 10000);
  EXPECT_EQ(r[1014], 10000);
  EXPECT_LT(r[1015], 10000);
  EXPECT_EQ(r[1014 + 132], 1000);
  EXPECT_EQ(r[1323], 1000);
  EXPECT_LT(r[1324], 1000);
  EXPECT_GT(r[1324], 900);
  EXPECT_EQ(r[1323 + 221], 0);
  // From the start again, two frames a frame, once the 220 frames of the fade are over.
  EXPECT_GT(l[1542], 1000);
  EXPECT_EQ(l[1543 + 220], 100 + 4 * 220);
  EXPECT_EQ(l[1543 + 221], 100 + 4 * 221);
}

// An audio device's block is heard as the time up to now: a call made 5 ms
// before the block's end starts 5 ms (220 frames) before its last frame.
TEST_F(PlacementTest, ADevicesBlockEndsAtNow) {
  platform.advance(100);
  ASSERT_EQ(right->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  platform.advance(5);
  std::vector<std::int16_t> out(2 * 441);
  ASSERT_TRUE(mixer.engine().render_as(out.data(), 441, 2, kMixRate));
  const std::vector<std::int16_t> r = channel(out, 1);
  EXPECT_EQ(r[440 - 221], 0);
  EXPECT_EQ(r[440 - 220], 10000);
}

TEST(MixerOutput, TheWavFileHoldsWhatWasMixed) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "mixer_output_test" / "mix.wav";
  std::filesystem::remove(path);
  {
    std::unique_ptr<mixer::MixerSound> sound =
        mixer::make_mixer_sound("wav:" + path.string(), mixer::Pacing::Followed);
    EXPECT_EQ(sound->output_description(), "mixer: writing " + path.string());
    IDirectSound* device = nullptr;
    ASSERT_EQ(sound->DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    ASSERT_EQ(device->SetCooperativeLevel(1, DSSCL_PRIORITY), DS_OK);
    IDirectSoundBuffer* primary = nullptr;
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), DS_OK);
    WAVEFORMATEX mixFormat = pcm(2, 16, 22050);
    ASSERT_EQ(primary->SetFormat(&mixFormat), DS_OK);

    WAVEFORMATEX format = pcm(1, 16, 22050);
    description.dwFlags = kControls;
    description.dwBufferBytes = 2 * 2205;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
    void* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(buffer->Lock(0, 2 * 2205, &bytes, &length, nullptr, nullptr, 0), DS_OK);
    const std::vector<std::uint8_t> samples = s16_bytes(sine(2205, 50.0, 10000.0));
    std::memcpy(bytes, samples.data(), length);
    ASSERT_EQ(buffer->Unlock(bytes, length, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->SetPan(-10000), DS_OK);

    sound->advance_to(0);
    sound->advance_to(100);  // 100 ms of silence
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    sound->advance_to(300);  // 100 ms of sine, then silence
    buffer->Release();
    primary->Release();
    device->Release();
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(info.frames, 6615);
  std::vector<std::int16_t> frames(6615 * 2);
  ASSERT_EQ(sf_readf_short(file, frames.data(), 6615), 6615);
  sf_close(file);
  const std::vector<std::int16_t> tone = sine(2205, 50.0, 10000.0);
  for (std::size_t i = 0; i < 6615; ++i) {
    const bool sounding = i >= 2205 && i < 4410;
    ASSERT_EQ(frames[2 * i], sounding ? tone[i - 2205] : 0) << "frame " << i;
    ASSERT_EQ(frames[2 * i + 1], 0) << "frame " << i;
  }
  std::filesystem::remove_all(path.parent_path());
}

TEST(MixerOutput, ChoicesAreParsedAndUnknownOnesRefused) {
  AudioOutput choice;
  std::string error;
  ASSERT_TRUE(parse_audio_output("device", choice, error));
  EXPECT_TRUE(choice.device);
  EXPECT_TRUE(choice.wavPath.empty());
  ASSERT_TRUE(parse_audio_output("wav:/tmp/a.wav", choice, error));
  EXPECT_FALSE(choice.device);
  EXPECT_EQ(choice.wavPath, "/tmp/a.wav");
  ASSERT_TRUE(parse_audio_output("device,wav:b.wav", choice, error));
  EXPECT_TRUE(choice.device);
  EXPECT_EQ(choice.wavPath, "b.wav");
  ASSERT_TRUE(parse_audio_output("null", choice, error));
  EXPECT_FALSE(choice.device);
  EXPECT_TRUE(choice.wavPath.empty());
  for (const char* bad : {"", "wav:", "speaker", "devices", "device,null", "nul"}) {
    EXPECT_FALSE(parse_audio_output(bad, choice, error)) << bad;
  }
  EXPECT_THROW(mixer::make_mixer_sound("speaker", mixer::Pacing::Followed), std::invalid_argument);
}

TEST(MixerOutput, AnAudioDeviceOnTheSimulatedClockFallsBackToTheFile) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "mixer_fallback.wav";
  auto sound = mixer::make_mixer_sound("device,wav:" + path.string(), mixer::Pacing::Followed);
  EXPECT_EQ(sound->output_description(),
            "mixer: an audio device cannot follow the simulated clock; writing " + path.string());
  auto silent = mixer::make_mixer_sound("device", mixer::Pacing::Followed);
  EXPECT_EQ(silent->output_description(),
            "mixer: an audio device cannot follow the simulated clock; no output");
  sound.reset();
  std::filesystem::remove(path);
}

// A host thread changes everything while another thread renders; the judge
// is ThreadSanitizer, and the mix must still end with every sound stopped.
TEST(MixerThreads, HostCallsWhileTheAudioThreadRenders) {
  mixer::Mixer mixer;
  IDirectSound* device = nullptr;
  ASSERT_EQ(mixer.DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<std::int16_t> out(2 * 64);
    while (!done.load()) mixer.render(out.data(), 64);
  });
  WAVEFORMATEX format = pcm(1, 16, 22050);
  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = kControls;
  description.dwBufferBytes = 2000;
  description.lpwfxFormat = &format;
  for (int round = 0; round < 200; ++round) {
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(buffer, &copy), DS_OK);
    void* bytes = nullptr;
    DWORD length = 0;
    ASSERT_EQ(buffer->Lock(0, 2000, &bytes, &length, nullptr, nullptr, 0), DS_OK);
    std::memset(bytes, round, length);
    ASSERT_EQ(buffer->Unlock(bytes, length, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(copy->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(buffer->SetFrequency(static_cast<DWORD>(8000 + round * 100)), DS_OK);
    ASSERT_EQ(buffer->SetPan(round * 10 - 1000), DS_OK);
    ASSERT_EQ(copy->SetVolume(-round), DS_OK);
    ASSERT_EQ(buffer->SetCurrentPosition(static_cast<DWORD>(round * 2)), DS_OK);
    DWORD play = 0;
    DWORD status = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_LT(play, 2000u);
    ASSERT_EQ(copy->GetStatus(&status), DS_OK);
    if (round % 2 == 0) {
      ASSERT_EQ(buffer->Stop(), DS_OK);
    }
    buffer->Release();
    copy->Release();
  }
  done.store(true);
  audio.join();
  device->Release();
}

// A buffer released while it sounds fades out on the audio thread, which
// reads its samples to the end of the fade and never frees them: they go back
// to the host's side, and a later host call lets them go.
TEST(MixerThreads, AReleasedBuffersSamplesAreFreedOnTheHostsSide) {
  mixer::Mixer mixer;
  IDirectSound* device = nullptr;
  ASSERT_EQ(mixer.DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  const std::size_t before = mixer::samples_alive();
  WAVEFORMATEX format = pcm(1, 16, kMixRate);
  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwBufferBytes = 8820;
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* sound = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&description, &sound, nullptr), DS_OK);
  void* bytes = nullptr;
  DWORD length = 0;
  ASSERT_EQ(sound->Lock(0, 8820, &bytes, &length, nullptr, nullptr, 0), DS_OK);
  std::memset(bytes, 0x40, length);
  ASSERT_EQ(sound->Unlock(bytes, length, nullptr, 0), DS_OK);
  // Another buffer, whose status the host asks for below.
  IDirectSoundBuffer* witness = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&description, &witness, nullptr), DS_OK);
  ASSERT_EQ(mixer::samples_alive(), before + 2);
  ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  // The audio thread renders a pass of 64 frames each time it is asked; the
  // host asks for the status of the other buffer between two passes.
  std::atomic<int> wanted{0};
  std::atomic<int> rendered{0};
  std::atomic<bool> done{false};
  std::atomic<std::size_t> freedOnAudio{0};
  std::thread audio([&] {
    std::vector<std::int16_t> out(2 * 64);
    while (!done.load()) {
      if (rendered.load() == wanted.load()) {
        std::this_thread::yield();
        continue;
      }
      mixer.render(out.data(), 64);
      rendered.fetch_add(1);
    }
    freedOnAudio.store(mixer::samples_freed_here());
  });
  const auto pass_then_ask = [&] {
    wanted.fetch_add(1);
    while (rendered.load() != wanted.load()) std::this_thread::yield();
    DWORD state = 0;
    EXPECT_EQ(witness->GetStatus(&state), DS_OK);
  };
  for (int i = 0; i < 4; ++i) pass_then_ask();
  sound->Release();
  // The fade is 5 ms, under four passes; the voice itself goes back to the
  // host before the fade ends, so the fade holds the last reference.
  for (int i = 0; i < 20; ++i) pass_then_ask();
  done.store(true);
  audio.join();
  EXPECT_EQ(freedOnAudio.load(), 0u);
  EXPECT_EQ(mixer::samples_alive(), before + 1);
  witness->Release();
  device->Release();
}

}  // namespace
}  // namespace mixer_test
