#include "platform/default_platform.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace platform;

int gFired = 0;
void count_firing(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++gFired; }

TEST(DefaultPlatformSettings, OptionsByTheirStableNames) {
  Settings settings;
  std::string error;
  struct Case {
    const char* name;
    const char* value;
    bool accepted;
  };
  const Case cases[] = {
      {"backend", "sim", true},  {"backend", "real", true},      {"backend", "Sim", false},
      {"midi", "synth", true},   {"midi", "log", true},          {"midi", "null", true},
      {"midi", "record", true},  {"midi", "fluid", false},       {"sound", "mixer", true},
      {"sound", "sim", true},    {"sound", "null", true},        {"sound", "alsa", false},
      {"audio", "device", true}, {"audio", "wav:out.wav", true}, {"audio", "null", true},
      {"audio", "wav:", false},  {"audio", "speaker", false},    {"soundfont", "/x.sf2", true},
      {"volume", "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    error.clear();
    EXPECT_EQ(set_option(settings, c.name, c.value, &error), c.accepted);
    EXPECT_EQ(error.empty(), c.accepted) << error;
  }
  EXPECT_NE(error.find("volume"), std::string::npos);
  EXPECT_STREQ(backend_name(Backend::Sim), "sim");
  EXPECT_STREQ(midi_sink_name(MidiSink::Synth), "synth");
  EXPECT_STREQ(sound_device_name(SoundDevice::Null), "null");
}

TEST(DefaultPlatformSettings, EnvironmentGivesTheChoices) {
  setenv("PLATFORM_BACKEND", "sim", 1);
  setenv("PLATFORM_MIDI", "log", 1);
  setenv("PLATFORM_AUDIO", "wav:/tmp/x.wav", 1);
  setenv("PLATFORM_SOUND", "speaker", 1);
  Settings settings;
  std::string error;
  EXPECT_FALSE(settings_from_environment(settings, &error));
  EXPECT_NE(error.find("PLATFORM_SOUND"), std::string::npos) << error;
  EXPECT_EQ(settings.backend, Backend::Sim);
  EXPECT_EQ(settings.midi, MidiSink::Log);
  EXPECT_EQ(settings.sound, SoundDevice::Mixer) << "an unknown value leaves the default";
  EXPECT_EQ(settings.audio, "wav:/tmp/x.wav");
  for (const char* name :
       {"PLATFORM_BACKEND", "PLATFORM_MIDI", "PLATFORM_AUDIO", "PLATFORM_SOUND"}) {
    unsetenv(name);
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
  EXPECT_EQ(&services.timer, &sim->timer());
  EXPECT_EQ(&services.midi, &sim->midi());
  EXPECT_EQ(&services.sound, &sim->sound());
  gFired = 0;
  ASSERT_NE(services.timer.timeSetEvent(10, 1, count_firing, 0, TIME_ONESHOT), 0u);
  sim->advance(10);
  EXPECT_EQ(gFired, 1);

  Settings other = settings;
  other.backend = Backend::Real;
  other.sound = SoundDevice::Null;
  EXPECT_FALSE(configure(other, &error)) << "the platform is already in use";
  EXPECT_TRUE(configure(settings, &error)) << "the same settings again are fine";
  shutdown();

  ASSERT_TRUE(configure(other, &error)) << error;
  EXPECT_EQ(default_sim(), nullptr);
  Services real = default_services();
  IDirectSound* device = reinterpret_cast<IDirectSound*>(&gFired);
  EXPECT_EQ(real.sound.DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(device, nullptr);
  HGLOBAL block = real.kernel.GlobalAlloc(GMEM_MOVEABLE, 16);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(real.kernel.GlobalFree(block), nullptr);
  shutdown();
}

TEST(DefaultPlatform, SimSoundNeedsTheSimBackend) {
  Settings settings;
  settings.sound = SoundDevice::Sim;
  std::string error;
  EXPECT_FALSE(configure(settings, &error));
  EXPECT_NE(error.find("needs the `sim` backend"), std::string::npos) << error;
}

}  // namespace
