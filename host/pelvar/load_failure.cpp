/*
 * Picks the reason for a failed load: a failure to read the file comes first, then a fault in its
 * chunks, and last a refusal by the sound device.
 */
#include "pelvar/load_failure.hpp"

#include "tools/load_messages.hpp"

namespace pelvar_tool {

std::vector<std::string> explain_load_failure(const tools::FileOrigin& origin) {
  std::string problem;
  WaveReport report;
  // An unreadable origin skips the examination and leaves `problem` empty.
  if (origin.readable() && examine_origin(origin, kMaxImageBytes, report, &problem)) {
    return explain_load_failure(origin, report);
  }
  return tools::explain_load_failure(origin, problem);
}

std::vector<std::string> explain_load_failure(const tools::FileOrigin& origin,
                                              const WaveReport& report) {
  std::string why = wave_problem(report);
  if (why.empty()) why = "the sound device refused it";
  return tools::explain_load_failure(origin, why);
}

}  // namespace pelvar_tool
