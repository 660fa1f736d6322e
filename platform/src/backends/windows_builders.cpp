// Windows' own rows: the system's timer and kernel calls, its MIDI mapper and
// its DirectSound, passed through unchanged.

#include "backends/builders.hpp"
#include "platform/win32_platform.hpp"

namespace platform::backends {

SystemServices build_win32() {
  SystemServices services;
  services.ownClock = win32::make_clock();
  services.ownTimer = win32::make_timer();
  services.ownKernel = win32::make_kernel();
  services.clock = services.ownClock.get();
  services.timer = services.ownTimer.get();
  services.kernel = services.ownKernel.get();
  return services;
}

BuiltMidiSink build_winmm(const MidiSinkSetup&) {
  BuiltMidiSink built;
  built.owned = win32::make_midi_out();
  built.midi = built.owned.get();
  return built;
}

BuiltSoundDevice build_dsound(const SoundDeviceSetup&) {
  BuiltSoundDevice built;
  built.owned = win32::make_direct_sound();
  built.sound = built.owned.get();
  return built;
}

}  // namespace platform::backends
