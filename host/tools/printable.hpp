#pragma once
// Names and chunk identifiers as the tools show them, whatever bytes they hold.

#include <string>

namespace tools {

// Printable ASCII as it is, every other byte and the backslash as \xNN; the
// blank too with `escapeSpace`, for a listing whose fields blanks part.
std::string printable(const std::string& bytes, bool escapeSpace = false);

}  // namespace tools
