/*
 * Drives RealtimeSynth through its midiOut calls and checks what comes out: the samples of the WAV
 * file it writes, or the description and error it reports. The timing test moves a hand-set clock
 * that the synth reads, closes the synth, then reads the file back and looks for note onsets. The
 * device tests pick SDL's dummy driver through the environment before a synth is built, since the
 * output is chosen during construction. The last test shows that a missing sound font stops all of
 * this before a file appears.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/synth_midi_out.hpp"
#include "tests/synth/audio_analysis.hpp"

namespace {

using platform::DWORD;
using platform::HMIDIOUT;
using platform::synth::AudioTarget;
using platform::synth::RealtimeSettings;
using platform::synth::RealtimeSynth;

// Time that moves only when the test says, read by the synth's own thread.
class ManualClock final : public platform::Clock {
 public:
  // Atomic because the test thread stores the time while the synth's thread loads it.
  std::uint64_t now_us() const override { return us_.load(); }
  void set_ms(std::uint64_t ms) { us_.store(ms * 1000); }

 private:
  std::atomic<std::uint64_t> us_{0};
};

// The process id in the name keeps test runs going on at the same time from writing over each
// other's file.
std::string temp_wav(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "_" + std::to_string(::getpid()) + ".wav"))
      .string();
}

// Returns interleaved 16-bit samples. If the file cannot be opened, the result is empty and
// *rateHz keeps the caller's value, so a caller starting from 0 sees the failure.
std::vector<std::int16_t> read_wav(const std::string& path, int* rateHz) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  // The readf call counts frames, not samples, so the buffer above needs frames times channels
  // entries.
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  *rateHz = info.samplerate;
  EXPECT_EQ(info.channels, 2);
  return samples;
}

TEST(SynthRealtime, TheWavFileHoldsEachMessageAtItsSendTime) {
  const std::string path = temp_wav("synth_realtime");
  const std::vector<std::uint64_t> dueMs = {100, 450, 903, 1260};
  // A start other than zero shows that file time is counted from the synth's start, not from the
  // clock's zero.
  constexpr std::uint64_t kStartMs = 7000;
  ManualClock clock;
  clock.set_ms(kStartMs);
  {
    RealtimeSettings settings;
    settings.target = AudioTarget::WavFile;
    settings.wavPath = path;
    // The synth gets only a pointer, so the clock is declared outside this block and outlives it.
    settings.clock = &clock;
    RealtimeSynth synth(settings);
    ASSERT_EQ(synth.error(), "");
    EXPECT_FALSE(synth.on_audio_device());
    EXPECT_EQ(synth.description(), "synth: sound font " + synth.sound_font() + ", writing " + path);
    HMIDIOUT handle = nullptr;
    ASSERT_EQ(synth.midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 0, platform::CALLBACK_NULL),
              platform::MMSYSERR_NOERROR);
    // A xylophone strikes at once, so the onset shows the note's time.
    synth.midiOutShortMsg(handle, 0x000DC0u);
    DWORD key = 60;
    for (std::uint64_t due : dueMs) {
      // The clock moves before the send, because the message belongs at the time the clock shows.
      // The first key, 60, gives 0x7F3C90: note on, channel 0, velocity 127.
      clock.set_ms(kStartMs + due);
      synth.midiOutShortMsg(handle, 0x7F0090u | key << 8);
      clock.set_ms(kStartMs + due + 80);
      synth.midiOutShortMsg(handle, 0x000080u | key << 8);
      ++key;
    }
    // Leaves 460 ms after the last note off at 1340 ms and fixes the length that the file must
    // have.
    clock.set_ms(kStartMs + 1800);
    synth.midiOutClose(handle);
  }
  int rateHz = 0;
  const std::vector<std::int16_t> samples = read_wav(path, &rateHz);
  // Removed before the checks, so that the ASSERT on the onset count cannot return early and leave
  // the file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(rateHz, 44100);
  // The file ends at the time the synth was closed, however its thread ran.
  EXPECT_EQ(samples.size(), 1800u * 441 / 10 * 2);
  // 1800 ms at 44.1 frames per ms is 79380 frames, or 158760 samples in stereo.
  const std::vector<double> onsets = synth_test::onsets_ms(samples);
  ASSERT_EQ(onsets.size(), dueMs.size());
  for (std::size_t i = 0; i < dueMs.size(); ++i) {
    // A note may never sound early, and at most 3 ms late: the one due at 903 must start between
    // 903 and 906.
    EXPECT_GE(onsets[i], static_cast<double>(dueMs[i])) << "note " << i;
    EXPECT_LE(onsets[i], static_cast<double>(dueMs[i]) + 3.0) << "note " << i;
  }
}

// SDL's stand-in driver: one device, "System audio output device", that
// takes the audio in real time and plays it nowhere.
class DummyAudioDriver {
 public:
  DummyAudioDriver() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  ~DummyAudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
  // A copy's destructor would unset the variable while the first object still needs it.
  DummyAudioDriver(const DummyAudioDriver&) = delete;
  DummyAudioDriver& operator=(const DummyAudioDriver&) = delete;
};

TEST(SynthRealtime, TheLineNamesTheAudioDeviceOpened) {
  // Declared before any synth, so the variable is set when the synth opens its device and stays
  // set until the synth is gone.
  DummyAudioDriver driver;
  struct Case {
    const char* wanted;
    const char* named;
  };
  for (const Case& c : {Case{"System audio output device", "System audio output device"},
                        Case{"", "default device"}}) {
    RealtimeSettings settings;
    settings.target = AudioTarget::Device;
    settings.deviceName = c.wanted;
    RealtimeSynth synth(settings);
    ASSERT_EQ(synth.error(), "");
    EXPECT_TRUE(synth.on_audio_device()) << c.wanted;
    EXPECT_EQ(synth.description(), "synth: sound font " + synth.sound_font() +
                                       ", playing on audio device dummy: " + c.named);
  }
}

TEST(SynthRealtime, ADeviceThatCannotOpenIsSaidThenNothingOrTheNamedFilePlays) {
  DummyAudioDriver driver;
  const std::string path = temp_wav("synth_fallback");
  // Both targets ask for the same missing device and differ only in what follows: silence or the
  // file.
  for (const AudioTarget target : {AudioTarget::Device, AudioTarget::DeviceElseWavFile}) {
    RealtimeSettings settings;
    settings.target = target;
    settings.deviceName = "no such device";
    settings.wavPath = path;
    {
      RealtimeSynth synth(settings);
      // A device that fails to open is told in the description and does not count as an error.
      ASSERT_EQ(synth.error(), "");
      EXPECT_FALSE(synth.on_audio_device());
      const std::string said = synth.description();
      const std::string lead =
          "synth: sound font " + synth.sound_font() + ", no audio device ('no such device': ";
      // Searching back from position 0 can match only there, so this tests a prefix. The reason
      // between lead and ending is left unchecked, as its wording comes from elsewhere.
      EXPECT_EQ(said.rfind(lead, 0), 0u) << said;
      const std::string instead =
          target == AudioTarget::Device ? "); playing into nothing" : "); writing " + path;
      EXPECT_TRUE(said.ends_with(instead)) << said;
      // Into nothing the messages are taken and dropped.
      HMIDIOUT handle = nullptr;
      ASSERT_EQ(synth.midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 0, platform::CALLBACK_NULL),
                platform::MMSYSERR_NOERROR);
      EXPECT_EQ(synth.midiOutShortMsg(handle, 0x7F3C90u), platform::MMSYSERR_NOERROR);
      EXPECT_EQ(synth.midiOutReset(handle), platform::MMSYSERR_NOERROR);
      synth.midiOutClose(handle);
    }
    // Checked after the synth is destroyed. With the plain device target, wavPath is set but must
    // not be used.
    EXPECT_EQ(std::filesystem::exists(path), target == AudioTarget::DeviceElseWavFile);
    std::filesystem::remove(path);
  }
}

TEST(SynthRealtime, AMissingSoundFontFailsBeforeAnyOutputStarts) {
  RealtimeSettings settings;
  settings.synth.soundFont = "/nowhere/none.sf2";
  settings.target = AudioTarget::WavFile;
  settings.wavPath = temp_wav("synth_never");
  RealtimeSynth synth(settings);
  EXPECT_EQ(synth.description(), "synth: sound font /nowhere/none.sf2 not found");
  // The synth is still alive here, so the file is absent because it was never created, not because
  // of a cleanup.
  EXPECT_FALSE(std::filesystem::exists(settings.wavPath));
  HMIDIOUT handle = nullptr;
  EXPECT_EQ(synth.midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 0, platform::CALLBACK_NULL),
            platform::MMSYSERR_NODRIVER);
}

}  // namespace
