#pragma once
// The simple MIDI sinks: `log` prints one line per message with the
// millisecond it was taken at, counted from when the sink was made, as `sonvel
// log` prints its lines ("12345 short 90 3c 40"; platform/midi_log.hpp), and
// `null` takes everything and drops it. Both answer by the device rules.

#include <cstdio>
#include <memory>

#include "platform/services.hpp"

namespace platform::sinks {

// Lines go to `out` (stdout unless told otherwise), flushed per line.
std::unique_ptr<MidiOut> make_log_midi_out(const Clock& clock, std::FILE* out = stdout);
std::unique_ptr<MidiOut> make_null_midi_out();

}  // namespace platform::sinks
