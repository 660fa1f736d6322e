#pragma once
// Runs one of the built tools as a user would, its output going nowhere, and
// tells how much resident memory it took at its peak.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The folder of the built tools, beside the benchmarks' own.
std::string tools_folder();

// The tool's peak resident size in bytes; argv[0] is its path. Nothing, with
// a message, for a tool that cannot be started or does not exit with 0.
std::optional<std::uint64_t> tool_peak_bytes(const std::vector<std::string>& argv);

}  // namespace bench
