#pragma once
// A song's times as the tools show them.

#include <cstdint>
#include <string>

namespace sonvel_tool {

// "m:ss.t".
std::string minutes_seconds(std::uint64_t ms);

}  // namespace sonvel_tool
