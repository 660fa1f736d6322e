/*
 * Checks how texts become a `Settings` value and how that value becomes running services. The
 * settings tests pass option names, audio and MIDI forms and environment variables through the
 * parsers, and look at both the stored value and the error. The platform tests go through
 * `configure`, `default_services`, use and `shutdown`, in that order. The configured platform is
 * shared by the whole process, so a test that has set one up must shut it down before other
 * settings are accepted.
 */
#include "platform/default_platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_output.hpp"
#include "tests/support/test_process.hpp"

namespace {

using namespace platform;

// At file scope because the timer callback is a plain function and cannot capture a test's local.
// Tests that use it set it to 0 first.
int gFired = 0;
void count_firing(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++gFired; }

#if defined(_WIN32)
constexpr bool kLinux = false;
#else
// Anything that is not Windows counts as Linux here, just as the `#if` blocks of this file divide
// the tests.
constexpr bool kLinux = true;
#endif
constexpr bool kWindows = !kLinux;

#if !defined(_WIN32)
// The synth and the mixer are Linux's alone.
// A 16-bit WAV file's samples; nothing when the file or its data chunk is missing.
std::optional<std::vector<std::int16_t>> wav_samples(const std::filesystem::path& path) {
  // Walks the RIFF chunks until it meets `data`. The first 12 bytes are the file's own header;
  // after them each chunk has a 4-byte name and a 4-byte size.
  std::ifstream in(path, std::ios::binary);
  char riff[12];
  if (!in.read(riff, sizeof riff)) return std::nullopt;
  char header[8];
  while (in.read(header, sizeof header)) {
    std::uint32_t size = 0;
    // The size is little-endian, so it is built from its last byte down: bytes 44 AC 00 00 give
    // 0xAC44, which is 44100.
    for (int i = 7; i >= 4; --i) size = size << 8 | static_cast<unsigned char>(header[i]);
    if (std::string(header, 4) == "data") {
      std::vector<std::int16_t> samples(size / 2);
      in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(size));
      return samples;
    }
    // Chunks are padded to an even length, and the padding is not counted in the size: a 5-byte
    // chunk takes 6 bytes. Without the extra byte the next header would be read one byte off.
    in.seekg(size + (size & 1), std::ios::cur);
  }
  return std::nullopt;
}

// The loudest sample in [from, to), cut off at the end of the data; an empty range gives 0.
// Indices count single samples, so in stereo both channels are looked at.
int peak(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  int most = 0;
  for (std::size_t i = from; i < to && i < samples.size(); ++i) {
    // Widened before `abs` because 32768, the magnitude of -32768, does not fit in 16 bits.
    most = std::max(most, std::abs(static_cast<int>(samples[i])));
  }
  return most;
}
#endif

TEST(DefaultPlatformSettings, OptionsByTheirStableNames) {
  // One `Settings` goes through the whole table, so later rows act on what earlier ones left; the
  // resampler check at the end depends on this.
  Settings settings;
  std::string error;
  struct Case {
    const char* name;
    const char* value;
    bool accepted;
  };
  // Each system's own services are its build's alone.
  const Case cases[] = {
      {"backend", "sim", true},    {"backend", "real", kLinux},    {"backend", "win32", kWindows},
      {"backend", "Sim", false},   {"midi", "synth", kLinux},      {"midi", "winmm", kWindows},
      {"midi", "log", true},       {"midi", "null", true},         {"midi", "record", true},
      {"midi", "fluid", false},    {"sound", "mixer", kLinux},     {"sound", "dsound", kWindows},
      {"sound", "sim", true},      {"sound", "null", true},        {"sound", "alsa", false},
      {"audio", "device", true},   {"audio", "wav:out.wav", true}, {"audio", "null", true},
      {"audio", "wav:", false},    {"audio", "speaker", false},    {"soundfont", "/x.sf2", true},
      {"resampler", "sinc", true}, {"resampler", "linear", true},  {"resampler", "cubic", false},
      {"volume", "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Cleared for each row, so that an accepted option is seen to write no error and a refused one
    // to write its own.
    error.clear();
    EXPECT_EQ(set_option(settings, c.name, c.value, &error), c.accepted);
    EXPECT_EQ(error.empty(), c.accepted) << error;
  }
  // `error` still holds the text of the table's last row, so the `volume` row has to stay last.
  EXPECT_NE(error.find("volume"), std::string::npos);
  // The other system's backend is a known name that this build lacks, and its error must say so
  // instead of calling it unknown.
  EXPECT_FALSE(set_option(settings, "backend", kLinux ? "win32" : "real", &error));
  EXPECT_NE(error.find(kLinux ? "not in the Linux build" : "not in the Windows build"),
            std::string::npos)
      << error;
  EXPECT_STREQ(backend_name(Backend::Sim), "sim");
  EXPECT_STREQ(midi_sink_name(MidiSink::Synth), "synth");
  EXPECT_STREQ(sound_device_name(SoundDevice::Null), "null");
  EXPECT_STREQ(resampler_name(Resampler::Linear), "linear");
  // The refused `cubic` came after `linear`, so this also shows that a refused value leaves the
  // setting as it was.
  EXPECT_EQ(settings.resampler, Resampler::Linear) << "the last accepted value holds";
}

TEST(DefaultPlatformSettings, AudioOutputsNameTheirDeviceAndTheirFile) {
  struct Case {
    const char* text;
    bool accepted;
    AudioOutput output;
  };
  // A comma belongs to the device's name unless `wav:` follows it: `device:USB Audio,
  // rear,wav:b.wav` gives the name `USB Audio, rear` and the file `b.wav`. A `device:` or `wav:`
  // with nothing after it is refused, while plain `device` leaves the name empty.
  const Case cases[] = {
      {"device", true, {true, "", ""}},
      {"device:Built-in Audio Analog Stereo", true, {true, "Built-in Audio Analog Stereo", ""}},
      {"device:USB Audio, rear,wav:b.wav", true, {true, "USB Audio, rear", "b.wav"}},
      {"device,wav:b.wav", true, {true, "", "b.wav"}},
      {"wav:out/a.wav", true, {false, "", "out/a.wav"}},
      {"null", true, {false, "", ""}},
      {"device:", false, {}},
      {"devices", false, {}},
      {"device:,wav:b.wav", false, {}},
      {"device:x,wav:", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AudioOutput output;
    std::string error;
    ASSERT_EQ(parse_audio_output(c.text, output, error), c.accepted) << error;
    Settings settings;
    // The option must accept exactly what the parser accepts, so a bad text is refused when it is
    // set and not first when the audio starts.
    EXPECT_EQ(set_option(settings, "audio", c.text, &error), c.accepted);
    // What a refused text leaves in `output` is not checked, so callers should not count on it.
    if (!c.accepted) continue;
    EXPECT_EQ(output.device, c.output.device);
    EXPECT_EQ(output.deviceName, c.output.deviceName);
    EXPECT_EQ(output.wavPath, c.output.wavPath);
  }
}

TEST(DefaultPlatformSettings, MidiPortsKeepTheirDestinationBesideTheSink) {
  struct Case {
    const char* value;
    bool accepted;
    MidiSink sink;
    const char* destination;
  };
  const Case cases[] = {
      {"jack", true, MidiSink::Jack, ""},
      {"jack:fluidsynth:midi_00", true, MidiSink::Jack, "fluidsynth:midi_00"},
      {"jack:a2j:Midi Through [14] (playback): Midi Through Port-0", true, MidiSink::Jack,
       "a2j:Midi Through [14] (playback): Midi Through Port-0"},
      {"seq", true, MidiSink::Seq, ""},
      {"seq:128:0,FLUID Synth:0", true, MidiSink::Seq, "128:0,FLUID Synth:0"},
      // Another sink leaves no destination behind.
      {"log", true, MidiSink::Log, ""},
      {"jack:", false, MidiSink::Synth, ""},
      {"seq:", false, MidiSink::Synth, ""},
      {"jackd", false, MidiSink::Synth, ""},
      {"seq14:0", false, MidiSink::Synth, ""},
      {"synth:x", false, MidiSink::Synth, ""},
      {"alsa", false, MidiSink::Synth, ""},
  };
  Settings settings;
  // Starts with a sink and a destination already set, so the first row, plain `jack`, passes only
  // if the old `14:0` is cleared.
  settings.midi = MidiSink::Seq;
  settings.midiDestination = "14:0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error;
    EXPECT_EQ(set_option(settings, "midi", c.value, &error), c.accepted) << error;
    if (!c.accepted) {
      // The error lists the accepted forms, even when the text is nowhere near one of them, such
      // as `alsa`.
      EXPECT_NE(error.find("jack[:PORT]|seq[:CLIENT:PORT]"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(settings.midi, c.sink);
    EXPECT_EQ(settings.midiDestination, c.destination);
  }
  EXPECT_STREQ(midi_sink_name(MidiSink::Jack), "jack");
  EXPECT_STREQ(midi_sink_name(MidiSink::Seq), "seq");
}

TEST(DefaultPlatformSettings, EnvironmentGivesTheChoices) {
  test_process::set_environment("PLATFORM_BACKEND", "sim");
  test_process::set_environment("PLATFORM_MIDI", "log");
  test_process::set_environment("PLATFORM_AUDIO", "wav:/tmp/x.wav");
  // The one bad value among five. The call must return false and name this variable, yet still
  // take the other four.
  test_process::set_environment("PLATFORM_SOUND", "speaker");
  test_process::set_environment("PLATFORM_RESAMPLER", "linear");
  Settings settings;
  std::string error;
  EXPECT_FALSE(settings_from_environment(settings, &error));
  EXPECT_NE(error.find("PLATFORM_SOUND"), std::string::npos) << error;
  EXPECT_EQ(settings.backend, Backend::Sim);
  EXPECT_EQ(settings.midi, MidiSink::Log);
  EXPECT_EQ(settings.sound, Settings{}.sound) << "an unknown value leaves the default";
  EXPECT_EQ(settings.audio, "wav:/tmp/x.wav");
  EXPECT_EQ(settings.resampler, Resampler::Linear);
  // The environment belongs to the process, so these values would otherwise reach tests that run
  // later.
  for (const char* name : {"PLATFORM_BACKEND", "PLATFORM_MIDI", "PLATFORM_AUDIO", "PLATFORM_SOUND",
                           "PLATFORM_RESAMPLER"}) {
    test_process::set_environment(name, "");
  }
}

TEST(DefaultPlatform, SimBackendGivesTheHostItsControls) {
  Settings settings;
  settings.backend = Backend::Sim;
  settings.midi = MidiSink::Record;
  settings.sound = SoundDevice::Sim;
  std::string error;
  ASSERT_TRUE(configure(settings, &error)) << error;
  sim::SimPlatform* sim = default_sim();
  ASSERT_NE(sim, nullptr);
  Services services = default_services();
  // The services must be the simulator's own objects, not copies: a timer set through `services`
  // is fired by `sim->advance` below.
  EXPECT_EQ(&services.timer, &sim->timer());
  EXPECT_EQ(&services.midi, &sim->midi());
  EXPECT_EQ(&services.sound, &sim->sound());
  gFired = 0;
  ASSERT_NE(services.timer.timeSetEvent(10, 1, count_firing, 0, TIME_ONESHOT), 0u);
  // Advancing by exactly the delay is enough: a timer set for 10 ms fires at 10 ms, not after it.
  sim->advance(10);
  EXPECT_EQ(gFired, 1);

  Settings other = settings;
  other.backend = kLinux ? Backend::Real : Backend::Win32;
  other.sound = SoundDevice::Null;
  // Once the services are in use, different settings are refused until `shutdown`, since callers
  // may hold references into the running platform. Equal settings change nothing and are accepted.
  EXPECT_FALSE(configure(other, &error)) << "the platform is already in use";
  EXPECT_TRUE(configure(settings, &error)) << "the same settings again are fine";
  shutdown();

  ASSERT_TRUE(configure(other, &error)) << error;
  EXPECT_EQ(default_sim(), nullptr);
  Services real = default_services();
  // A non-null starting value that is not dereferenced here. With it, the null check below proves
  // that the failed call cleared the pointer; starting from null it would prove nothing.
  IDirectSound* device = reinterpret_cast<IDirectSound*>(&gFired);
  EXPECT_EQ(real.sound.DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
  HGLOBAL block = real.kernel.GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(block, nullptr);
  // `GlobalFree` returns null on success and the handle itself on failure.
  EXPECT_EQ(real.kernel.GlobalFree(block), nullptr);
  shutdown();
}

#if !defined(_WIN32)
// The synth loads a sound font and the mixer opens the audio device: each
// starts at its service's first call, so a host that plays only music never
// opens the sound device. On the simulated clock both still render from the
// platform's start, so their files keep one time line.
TEST(DefaultPlatform, SynthAndMixerStartAtTheirFirstCall) {
  // The process id keeps test runs that go on at the same time out of each other's folder. The
  // folder is only removed here, not made, so whoever writes the files has to create it.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("default_platform_test_" + std::to_string(test_process::id()));
  std::filesystem::remove_all(folder);
  const std::filesystem::path music = folder / "out.wav";
  // The mixer writes beside the music, under a name made from the configured one: `out.wav`
  // becomes `out-effects.wav`.
  const std::filesystem::path effects = folder / "out-effects.wav";
  Settings settings;
  settings.backend = Backend::Sim;
  settings.midi = MidiSink::Synth;
  settings.sound = SoundDevice::Mixer;
  settings.audio = "wav:" + music.string();
  std::string error;
  ASSERT_TRUE(configure(settings, &error)) << error;
  Services services = default_services();
  // The three waits of 200, 100 and 200 ms add up to the 500 ms checked at the end; the mixer
  // starts after the first and the synth after the second. Changing one means changing the
  // expected lengths too.
  wait(200);
  EXPECT_FALSE(std::filesystem::exists(music)) << "the synth started unasked";
  EXPECT_FALSE(std::filesystem::exists(effects)) << "the mixer started unasked";

  IDirectSound* device = nullptr;
  ASSERT_EQ(services.sound.DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(std::filesystem::exists(effects));
  EXPECT_FALSE(std::filesystem::exists(music)) << "the sound device started the synth";
  wait(100);
  HMIDIOUT handle{};
  ASSERT_EQ(services.midi.midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_TRUE(std::filesystem::exists(music));
  // The status is in the low byte: 0x90 is note on for the first channel, 0x3C is note 60 and 0x7F
  // is full velocity.
  EXPECT_EQ(services.midi.midiOutShortMsg(handle, 0x7F3C90), MMSYSERR_NOERROR);  // note on
  wait(200);
  EXPECT_EQ(services.midi.midiOutClose(handle), MMSYSERR_NOERROR);
  device->Release();
  // Comes before the files are read back, so that both outputs have been closed and their lengths
  // are final.
  shutdown();

  // Both files hold the 500 ms from virtual time 0, at 44100 Hz in stereo, and
  // the note sounds from 300 ms on, where it was sent.
  const auto at = [](std::size_t ms) { return ms * 44100 / 1000 * 2; };
  const auto heard = wav_samples(music);
  ASSERT_TRUE(heard.has_value());
  // `at` turns milliseconds into a sample index over both channels: 300 ms is 13230 frames or
  // 26460 samples, and 500 ms is 44100 samples.
  EXPECT_EQ(heard->size(), at(500));
  // One step of noise is allowed in the silence, while the note has to rise well above it.
  EXPECT_LE(peak(*heard, 0, at(300)), 1);
  EXPECT_GT(peak(*heard, at(300), at(500)), 1000);
  const auto mixed = wav_samples(effects);
  ASSERT_TRUE(mixed.has_value());
  // The mixer started at 200 ms, yet its file is as long as the music's, so the time before its
  // start is in the file as well.
  EXPECT_EQ(mixed->size(), at(500));
  std::filesystem::remove_all(folder);
}

#endif

TEST(DefaultPlatform, SimSoundNeedsTheSimBackend) {
  Settings settings;
  // Only the sound is chosen. The default backend is not the simulated one, so `configure` has to
  // refuse the pair.
  settings.sound = SoundDevice::Sim;
  std::string error;
  EXPECT_FALSE(configure(settings, &error));
  EXPECT_NE(error.find("needs the `sim` backend"), std::string::npos) << error;
}

}  // namespace
