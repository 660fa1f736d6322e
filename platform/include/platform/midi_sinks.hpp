#pragma once
// The simple MIDI sinks: `log` prints one line per message with the time it
// was taken ("12.345 short 90 3c 40", seconds since the sink was made), and
// `null` takes everything and drops it. Both behave as a device would towards
// handles and headers: one open handle at a time, long messages only through
// prepared headers, which come back done at once.

#include <cstdio>
#include <memory>

#include "platform/services.hpp"

namespace platform::sinks {

// Lines go to `out` (stdout unless told otherwise), flushed per line.
std::unique_ptr<MidiOut> make_log_midi_out(const Clock& clock, std::FILE* out = stdout);
std::unique_ptr<MidiOut> make_null_midi_out();

}  // namespace platform::sinks
