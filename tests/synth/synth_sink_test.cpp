#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "synth/synth_midi_out.hpp"
#include "tests/synth/audio_analysis.hpp"

namespace {

using platform::DWORD;
using platform::HMIDIOUT;
using platform::MIDIHDR;
using platform::synth::OfflineSynth;
using synth_test::channel_peak;
using synth_test::onsets_ms;
using synth_test::peak;

constexpr DWORD note_on(int channel, int key, int velocity) {
  return static_cast<DWORD>(0x90 | channel) | static_cast<DWORD>(key) << 8 |
         static_cast<DWORD>(velocity) << 16;
}
constexpr DWORD note_off(int channel, int key) { return note_on(channel, key, 0); }
constexpr DWORD control(int channel, int controller, int value) {
  return static_cast<DWORD>(0xB0 | channel) | static_cast<DWORD>(controller) << 8 |
         static_cast<DWORD>(value) << 16;
}
constexpr DWORD program(int channel, int number) {
  return static_cast<DWORD>(0xC0 | channel) | static_cast<DWORD>(number) << 8;
}

const std::vector<std::uint8_t> kGmOn = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const std::vector<std::uint8_t> kXgOn = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
const std::vector<std::uint8_t> kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                            0x00, 0x7F, 0x00, 0x41, 0xF7};

// FluidSynth's reset stops every voice but leaves a trace of its reverb, near
// -60 dBFS, for half a second; anything below -54 dBFS is silence here.
constexpr int kSilence = 64;

// An offline synth opened as a device, rendering into memory.
class Rig {
 public:
  explicit Rig(OfflineSynth::Options options = {}) : synth_(keep(options)) {
    EXPECT_EQ(synth_.error(), "");
    EXPECT_EQ(synth_.midiOutOpen(&handle_, platform::MIDI_MAPPER, 0, 0, platform::CALLBACK_NULL),
              platform::MMSYSERR_NOERROR);
    header_.lpData = buffer_;
    header_.dwBufferLength = sizeof(buffer_);
    EXPECT_EQ(synth_.midiOutPrepareHeader(handle_, &header_, sizeof(header_)),
              platform::MMSYSERR_NOERROR);
  }

  void at(std::uint64_t ms) { synth_.advance_to(ms); }
  void send(DWORD message) {
    EXPECT_EQ(synth_.midiOutShortMsg(handle_, message), platform::MMSYSERR_NOERROR);
  }
  void sysex(const std::vector<std::uint8_t>& bytes) {
    std::memcpy(buffer_, bytes.data(), bytes.size());
    header_.dwBufferLength = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(synth_.midiOutLongMsg(handle_, &header_, sizeof(header_)),
              platform::MMSYSERR_NOERROR);
  }
  void reset() { EXPECT_EQ(synth_.midiOutReset(handle_), platform::MMSYSERR_NOERROR); }
  // The reset the player runs before a song, with its waits.
  void device_reset(std::uint64_t startMs) {
    at(startMs);
    reset();
    for (int channel = 0; channel < 16; ++channel) send(control(channel, 120, 0));
    at(startMs + 25);
    for (int channel = 0; channel < 16; ++channel) send(control(channel, 121, 0));
    at(startMs + 50);
    sysex(kGmOn);
    at(startMs + 75);
    sysex(kXgOn);
    at(startMs + 100);
    sysex(kGsReset);
    at(startMs + 125);
  }
  const std::vector<std::int16_t>& samples() const { return synth_.samples(); }
  OfflineSynth& synth() { return synth_; }

 private:
  static OfflineSynth::Options keep(OfflineSynth::Options options) {
    options.keepSamples = true;
    return options;
  }
  OfflineSynth synth_;
  HMIDIOUT handle_ = nullptr;
  MIDIHDR header_{};
  char buffer_[256] = {};
};

// FluidSynth shares a loaded sound font's samples while any synth holds
// them; one synth kept for the whole run spares every test the load.
class WarmSoundFont : public ::testing::Environment {
 public:
  void SetUp() override { keeper_ = std::make_unique<OfflineSynth>(OfflineSynth::Options{}); }
  void TearDown() override { keeper_.reset(); }

 private:
  std::unique_ptr<OfflineSynth> keeper_;
};
const auto* const kWarm = ::testing::AddGlobalTestEnvironment(new WarmSoundFont);

// A held organ chord on three channels, with the sustain pedal down on one.
void start_chord(Rig& rig) {
  for (int channel = 0; channel < 3; ++channel) rig.send(program(channel, 19));
  rig.send(control(1, 64, 127));
  rig.send(note_on(0, 60, 120));
  rig.send(note_on(1, 64, 120));
  rig.send(note_on(2, 67, 120));
  rig.send(note_on(9, 49, 120));  // a crash cymbal rings on by itself
}

TEST(SynthRendering, EachNoteStartsAtTheSampleOfItsTime) {
  const std::vector<std::uint64_t> dueMs = {100, 500, 937, 1401, 1800, 2203};
  Rig rig;
  // A xylophone strikes at once, so the onset shows the note's time rather
  // than an instrument's attack.
  rig.send(program(0, 13));
  int key = 60;
  for (std::uint64_t due : dueMs) {
    rig.at(due);
    rig.send(note_on(0, key++, 127));
    rig.at(due + 80);
    rig.send(note_off(0, key - 1));
  }
  rig.at(2800);
  std::vector<double> onsets = onsets_ms(rig.samples());
  ASSERT_EQ(onsets.size(), dueMs.size());
  for (std::size_t i = 0; i < dueMs.size(); ++i) {
    // FluidSynth starts a note at its next 64-frame block (1.45 ms), and the
    // attack needs a moment more to cross the level.
    EXPECT_GE(onsets[i], static_cast<double>(dueMs[i])) << "note " << i;
    EXPECT_LE(onsets[i], static_cast<double>(dueMs[i]) + 3.0) << "note " << i;
  }
}

TEST(SynthRendering, SameMessagesGiveTheSameSamplesHoweverTimeIsCut) {
  // One rig jumps from message to message; the other follows the clock in
  // 1 ms steps, as the simulated platform does while a player sleeps.
  auto play = [](Rig& rig, bool millisecondSteps) {
    const std::vector<std::pair<std::uint64_t, DWORD>> script = {
        {0, program(0, 48)},      {3, note_on(0, 55, 100)}, {250, note_on(0, 59, 90)},
        {251, control(0, 10, 0)}, {400, note_off(0, 55)},   {777, note_off(0, 59)},
    };
    std::uint64_t now = 0;
    for (const auto& [ms, message] : script) {
      while (millisecondSteps && now < ms) rig.at(++now);
      rig.at(ms);
      now = ms;
      rig.send(message);
    }
    while (now < 1500) rig.at(millisecondSteps ? ++now : now = 1500);
  };
  Rig jumping;
  Rig stepping;
  play(jumping, false);
  play(stepping, true);
  ASSERT_EQ(jumping.samples().size(), 1500u * 441 / 10 * 2);
  EXPECT_TRUE(jumping.samples() == stepping.samples());
  EXPECT_GT(peak(jumping.samples(), 0, 800), 1000);
}

TEST(SynthRendering, FramesAreCountedFromTheOriginWithoutDrift) {
  struct Case {
    unsigned rateHz;
    std::uint64_t originMs;
    std::vector<std::uint64_t> steps;  // successive virtual times
    std::uint64_t expectedFrames;
  };
  const std::vector<Case> cases = {
      {44100, 0, {7}, 308},                       // 308.7 frames: the part frame waits
      {44100, 1000, {999, 1000, 1007}, 308},      // nothing before the origin
      {44100, 0, {1, 2, 3, 4, 5, 6, 7}, 308},     // the same in steps: no rounding carried
      {22050, 5, {6, 7, 8, 9, 10, 11, 12}, 154},  // 154.35
      {48000, 0, {1000}, 48000},
  };
  for (const Case& test : cases) {
    OfflineSynth::Options options;
    options.synth.sampleRateHz = test.rateHz;
    options.originMs = test.originMs;
    OfflineSynth synth(options);
    for (std::uint64_t ms : test.steps) synth.advance_to(ms);
    EXPECT_EQ(synth.frames_rendered(), test.expectedFrames) << test.rateHz << " Hz";
  }
  OfflineSynth::Options options;
  OfflineSynth synth(options);
  for (std::uint64_t ms = 1; ms <= 30000; ++ms) synth.advance_to(ms);
  EXPECT_EQ(synth.frames_rendered(), 30u * 44100u);
}

TEST(SynthRendering, EachSystemResetSilencesEveryVoiceAtOnce) {
  for (const auto* reset : {&kGmOn, &kXgOn, &kGsReset}) {
    Rig rig;
    start_chord(rig);
    rig.at(500);
    EXPECT_GT(peak(rig.samples(), 400, 500), 1000);
    rig.sysex(*reset);
    rig.at(1500);
    EXPECT_LE(peak(rig.samples(), 502, 1500), kSilence) << "reset of " << reset->size() << " bytes";
  }
}

TEST(SynthRendering, ThePlayersDeviceResetLeavesSilence) {
  Rig rig;
  start_chord(rig);
  rig.at(400);
  rig.device_reset(400);
  rig.at(1200);
  EXPECT_GT(peak(rig.samples(), 300, 400), 1000);
  // Sound off on every channel in the first group already stops the voices;
  // what is left then is the reverb's tail, gone by the GM reset.
  EXPECT_LT(peak(rig.samples(), 420, 450), peak(rig.samples(), 300, 400) / 3);
  EXPECT_LE(peak(rig.samples(), 452, 1200), kSilence);
}

TEST(SynthRendering, AllSoundOffStopsTheChannelsVoicesLeavingOnlyTheReverbTail) {
  Rig held;
  Rig cut;
  for (Rig* rig : {&held, &cut}) {
    rig->send(program(0, 19));
    rig->send(note_on(0, 60, 120));
    rig->at(500);
  }
  cut.send(control(0, 120, 0));
  held.at(3000);
  cut.at(3000);
  int before = peak(cut.samples(), 400, 500);
  EXPECT_GT(before, 1000);
  EXPECT_GT(peak(held.samples(), 600, 3000), before / 2);
  EXPECT_LT(peak(cut.samples(), 550, 3000), before / 4);
  EXPECT_LE(peak(cut.samples(), 2500, 3000), kSilence);
}

TEST(SynthRendering, DeviceResetReleasesEveryNoteAndTheSustainPedal) {
  // A note released with the pedal down rings on until the pedal comes up.
  Rig pedalled;
  Rig reset;
  for (Rig* rig : {&pedalled, &reset}) {
    rig->send(program(3, 19));
    rig->send(control(3, 64, 127));
    rig->send(note_on(3, 60, 120));
    rig->send(note_on(5, 72, 120));  // held by its key alone
    rig->at(300);
    rig->send(note_off(3, 60));
    rig->at(500);
  }
  reset.reset();
  pedalled.at(3000);
  reset.at(3000);
  EXPECT_GT(peak(pedalled.samples(), 2500, 3000), 1000);
  EXPECT_LE(peak(reset.samples(), 2500, 3000), kSilence);
}

TEST(SynthRendering, ResetsAreObeyedAsTheirDeviceIdAsks) {
  // Channel volume 0 mutes the note; a reset obeyed brings volume 100 back.
  for (const auto* reset : {&kGmOn, &kXgOn, &kGsReset}) {
    Rig rig;
    rig.send(control(0, 7, 0));
    rig.sysex(*reset);
    rig.send(note_on(0, 60, 120));
    rig.at(500);
    EXPECT_GT(peak(rig.samples(), 0, 500), 1000) << "reset of " << reset->size() << " bytes";
  }
  Rig unreset;
  unreset.send(control(0, 7, 0));
  unreset.send(note_on(0, 60, 120));
  unreset.at(500);
  EXPECT_LE(peak(unreset.samples(), 0, 500), kSilence);
  // A GS reset for another device is not for this one.
  Rig other;
  other.send(control(0, 7, 0));
  other.sysex({0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  other.send(note_on(0, 60, 120));
  other.at(500);
  EXPECT_LE(peak(other.samples(), 0, 500), kSilence);
}

TEST(SynthRendering, VolumePanProgramAndPitchBendActAsOnAGmDevice) {
  Rig rig;
  // A flute, one voice from one sample, dry.
  rig.send(program(0, 73));
  rig.send(control(0, 91, 0));
  rig.send(control(0, 10, 0));
  rig.send(note_on(0, 69, 120));  // A 440 Hz
  rig.at(500);
  rig.send(0x7F7FE0);  // pitch bend fully up: two semitones by default
  rig.at(1000);
  rig.send(control(0, 10, 127));
  rig.at(1500);
  rig.send(control(0, 7, 20));
  rig.at(2000);
  const auto& samples = rig.samples();
  EXPECT_NEAR(synth_test::frequency_hz(samples, 100, 500), 440.0, 3.0);
  EXPECT_NEAR(synth_test::frequency_hz(samples, 600, 1000), 493.9, 3.0);
  // The preset's own stereo spread keeps some sound on the far side.
  EXPECT_GT(2 * channel_peak(samples, 0, 100, 500), 3 * channel_peak(samples, 1, 100, 500));
  EXPECT_GT(2 * channel_peak(samples, 1, 1100, 1500), 3 * channel_peak(samples, 0, 1100, 1500));
  EXPECT_LT(peak(samples, 1600, 2000), peak(samples, 1100, 1500) / 4);
  // Another program on the same key sounds different.
  Rig piano;
  piano.send(control(0, 91, 0));
  piano.send(control(0, 10, 0));
  piano.send(note_on(0, 69, 120));
  piano.at(500);
  EXPECT_FALSE(std::equal(piano.samples().begin(), piano.samples().end(), samples.begin()));
}

TEST(SynthDevice, AMissingSoundFontIsAClearErrorAndNoDriver) {
  OfflineSynth::Options options;
  options.synth.soundFont = "/nowhere/none.sf2";
  OfflineSynth synth(options);
  EXPECT_NE(synth.error().find("/nowhere/none.sf2"), std::string::npos) << synth.error();
  EXPECT_EQ(synth.error().rfind("synth: ", 0), 0u);
  HMIDIOUT handle = nullptr;
  EXPECT_EQ(synth.midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 0, platform::CALLBACK_NULL),
            platform::MMSYSERR_NODRIVER);
  synth.advance_to(1000);
  EXPECT_EQ(synth.frames_rendered(), 0u);
}

TEST(SynthDevice, TheSoundFontIsFoundWhereThePackagesPutIt) {
  std::string error;
  std::string found = platform::synth::find_sound_font("", &error);
  ASSERT_FALSE(found.empty()) << error;
  bool known = false;
  for (const std::string& path : platform::synth::sound_font_search_paths()) {
    known = known || platform::synth::find_sound_font(path, &error) == found;
  }
  EXPECT_TRUE(known) << found;
  EXPECT_EQ(platform::synth::find_sound_font("/nowhere/none.sf2", &error), "");
  EXPECT_EQ(error, "synth: sound font /nowhere/none.sf2 not found");
}

}  // namespace
