#pragma once
// The builders behind the table's rows. Those of the other system are not in
// this build, and their rows say so.

#include "platform/backends.hpp"

namespace platform::backends {

// Both systems.
SystemServices build_sim();
BuiltMidiSink build_log(const MidiSinkSetup& setup);
BuiltMidiSink build_null(const MidiSinkSetup& setup);
BuiltMidiSink build_record(const MidiSinkSetup& setup);
BuiltMidiSink build_jack(const MidiSinkSetup& setup);
BuiltMidiSink build_seq(const MidiSinkSetup& setup);
BuiltSoundDevice build_sim_sound(const SoundDeviceSetup& setup);
BuiltSoundDevice build_no_sound(const SoundDeviceSetup& setup);

// Linux.
SystemServices build_real();
BuiltMidiSink build_synth(const MidiSinkSetup& setup);
BuiltSoundDevice build_mixer(const SoundDeviceSetup& setup);

// Windows.
SystemServices build_win32();
BuiltMidiSink build_winmm(const MidiSinkSetup& setup);
BuiltSoundDevice build_dsound(const SoundDeviceSetup& setup);

// The sound device that is not there: DirectSoundCreate fails as with no driver.
class NoSoundDevice final : public DirectSound {
 public:
  HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) override;
};

}  // namespace platform::backends
