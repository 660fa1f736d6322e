#pragma once
// What the platform tells the user on stderr, one line at a time, as a
// system's drivers log: where the sound goes, which a quiet host silences,
// and what went wrong (no audio device, a port that did not connect, a file
// not written), which is said however quiet the host asked it to be.

#include <string>

namespace platform {

// Process-wide, like the rest of the platform's settings; hosts set it from
// their -q before anything is built.
void set_quiet(bool quiet);
bool quiet();

// The line unless quiet.
void inform(const std::string& line);
// The line, always.
void warn(const std::string& line);
// inform or warn.
void announce(const std::string& line, bool warning);

}  // namespace platform
