#pragma once
// The archive locator as a host hands it to the plug-ins: a text of its own
// for every call, since their reader may overwrite its comma.

#include <string>
#include <vector>

namespace tools {

// `locator` with its terminator, for one call.
std::vector<char> writable_locator(const std::string& locator);

}  // namespace tools
