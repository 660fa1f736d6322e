/*
 * Supplies the version text that run_tool prints for --version.
 */
#include "project_version.h"
#include "tools/command_line.hpp"

namespace tools {

const char* tools_version() { return SONVEL_PELVAR_VERSION; }

}  // namespace tools
