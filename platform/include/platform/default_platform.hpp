#pragma once
// The process-wide platform that the plug-ins' exports use, as an operating
// system would be: the host chooses its backends before it loads the
// plug-ins, and the plug-ins find it already there.
//
// The choices are the rows of the backends' table (platform/backends.hpp),
// by their stable names: `backend`, `midi` (with the destination of `jack:`
// and `seq:`), `sound` and `resampler`; besides them `audio`, where heard
// output goes (platform/audio_output.hpp), and `soundfont`, the synth's
// General MIDI sound font (empty: the system's own). With `wav:PATH` the
// synth writes PATH and the mixer writes PATH with "-effects" before its
// extension, so the two never share a file.
//
// Without configure(), the choices come from the environment:
//   PLATFORM_BACKEND, PLATFORM_MIDI, PLATFORM_SOUND, PLATFORM_AUDIO,
//   PLATFORM_SOUNDFONT, PLATFORM_RESAMPLER
// Defaults: real, synth, mixer, device, the system's sound font, sinc on
// Linux; win32, winmm, dsound on Windows. A choice of the other system is
// refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/backends.hpp"
#include "platform/resampler.hpp"
#include "platform/services.hpp"
#include "platform/sim_platform.hpp"

namespace platform {

struct Settings {
#if defined(_WIN32)
  Backend backend = Backend::Win32;
  MidiSink midi = MidiSink::Winmm;
#else
  Backend backend = Backend::Real;
  MidiSink midi = MidiSink::Synth;
#endif
  // The part after `jack:` or `seq:`; empty for the other sinks.
  std::string midiDestination;
#if defined(_WIN32)
  SoundDevice sound = SoundDevice::DirectSound;
#else
  SoundDevice sound = SoundDevice::Mixer;
#endif
  std::string audio = "device";
  std::string soundFont;
  Resampler resampler = Resampler::Sinc;
};

// Sets one choice by its name (`backend`, `midi`, `sound`, `audio`,
// `soundfont`, `resampler`) from its text; false with *error saying why on a name or value
// it does not know.
bool set_option(Settings& settings, std::string_view name, std::string_view value,
                std::string* error = nullptr);

// The settings the environment variables give; false with *error on a value
// it does not know (the other choices are still read).
bool settings_from_environment(Settings& settings, std::string* error = nullptr);

// Sets the environment variables to the settings, for a plug-in that carries
// its own copy of the platform and reads them there.
void settings_to_environment(const Settings& settings);

// Chooses the backends. Only before the platform is first used (or after
// shutdown); false with *error otherwise, unless the settings are the ones
// already in force.
bool configure(const Settings& settings, std::string* error = nullptr);

// The settings in force, or that will be once the platform is first used.
Settings current_settings();

// The services of the process-wide platform, built at the first call.
Services default_services();

// The simulated platform when the backend is `sim` (built if need be), else null.
sim::SimPlatform* default_sim();

// Lets `ms` milliseconds pass for the plug-ins, as a host waits: virtual time
// on the `sim` backend (the timers that fall due fire, and the outputs render
// that much sound at once), a sleep of the calling thread on `real`.
void wait(std::uint32_t ms);

// Takes the platform down: the timer thread is joined and files are finished.
// Only once nothing will call its services again; the next use builds it anew.
void shutdown();

}  // namespace platform
