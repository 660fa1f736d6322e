#pragma once
// One side of the comparison: a plug-in library loaded as a host loads it,
// and its load call timed on one song, `loads` times in the same process.
// Prints "load <seconds>" a line (bench/support/load_runs.hpp reads them).

#include <string>

namespace bench {

// 0, or 1 with the reason on stderr.
int time_plugin_loads(const std::string& library, const std::string& song, int loads);

}  // namespace bench
