#pragma once
// The Windows backend: each service forwards to the system's own call of the
// same name (winmm's midiOut* and time*, kernel32's Global*, Sleep and
// GetTickCount, dsound's DirectSoundCreate and its objects), with the
// arguments and results passed through unchanged. Only in the Windows build.

#include <memory>

#include "platform/services.hpp"

namespace platform::win32 {

// Microseconds of the performance counter, for the sinks that stamp messages.
std::unique_ptr<Clock> make_clock();
std::unique_ptr<Kernel> make_kernel();
// One-shots fire on the system's timer thread.
std::unique_ptr<MultimediaTimer> make_timer();
// The MIDI mapper and whatever device the system routes it to.
std::unique_ptr<MidiOut> make_midi_out();
std::unique_ptr<DirectSound> make_direct_sound();

}  // namespace platform::win32
