#pragma once
// Why SONVEL's Load refused a file, told the way a user reads it: the file is
// read again where the loader read it, and its fault found in its bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/file_origin.hpp"

namespace sonvel_tool {

// The lines for a Load that gave `result`, one or two.
std::vector<std::string> explain_load_failure(const tools::FileOrigin& origin, std::int32_t result);

}  // namespace sonvel_tool
