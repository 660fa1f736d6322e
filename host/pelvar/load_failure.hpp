#pragma once
// Why PELVAR's _ds_load@16 left a slot empty, told the way a user reads it:
// the file is read again where the loader read it, a few bytes at a time,
// and its fault found in its chunks.

#include <string>
#include <vector>

#include "pelvar/wave_report.hpp"
#include "tools/file_origin.hpp"

namespace pelvar_tool {

// The lines for the file, one or two.
std::vector<std::string> explain_load_failure(const tools::FileOrigin& origin);
// The same for a file already examined where the loader read it.
std::vector<std::string> explain_load_failure(const tools::FileOrigin& origin,
                                              const WaveReport& report);

}  // namespace pelvar_tool
