#pragma once
// The lines of `sonvel log`: what the simulated MIDI device received, one
// call a line, led by its virtual millisecond. A user-facing contract, and
// what the Windows tests hold a real MIDI device's record to.

#include <string>
#include <vector>

#include "platform/sim_platform.hpp"

namespace sonvel_tool {

// One call without its time: "reset", "short 90 3c 40", "sysex f0 ... f7";
// empty for the calls the log does not show (open, close, prepare, unprepare).
std::string log_call(const platform::sim::MidiRecord& record);

// Every call the log shows, "<ms> <call>\n" each.
std::string log_lines(const std::vector<platform::sim::MidiRecord>& log);

}  // namespace sonvel_tool
