#pragma once
// Why the loader refused a Standard MIDI File, from its bytes: the loader
// answers -7 or -8 only, and a person wants the chunk and the rule.

#include <cstdint>
#include <string>
#include <vector>

namespace sonvel_tool {

// The reason for a refusal with `result` (-7 or -8) of a readable file.
std::string smf_problem(const std::vector<unsigned char>& bytes, std::int32_t result);

}  // namespace sonvel_tool
