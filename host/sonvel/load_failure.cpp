#include "sonvel/load_failure.hpp"

#include "sonvel/smf_problem.hpp"
#include "tools/load_messages.hpp"

namespace sonvel_tool {
namespace {

// A Standard MIDI File is read whole only to say why it was refused.
constexpr std::uint64_t kMaxSongBytes = 256u << 20;

}  // namespace

std::vector<std::string> explain_load_failure(const tools::FileOrigin& origin,
                                              std::int32_t result) {
  std::string content;
  if (origin.readable()) {
    std::vector<unsigned char> bytes;
    if (tools::read_origin(origin, kMaxSongBytes, bytes, &content)) {
      content = smf_problem(bytes, result);
    }
  }
  return tools::explain_load_failure(origin, content);
}

}  // namespace sonvel_tool
