#pragma once
// Why the loader refused a Standard MIDI File, from its bytes: the loader
// answers -7 or -8 only, and a person wants the chunk and the rule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi/event_decoder.hpp"

namespace sonvel_tool {

struct TrackDecoding {
  std::uint64_t events = 0;               // that decoded
  std::optional<std::uint32_t> failedAt;  // the chunk's byte where the failing event begins
};

// Decodes one track chunk with `decoder`, as the loader does, its running
// status carried on; every record is given back at once, so this holds no
// memory of the events.
TrackDecoding decode_track_chunk(midi::EventDecoder& decoder, const std::uint8_t* data,
                                 std::uint32_t length);

// The reason for a refusal with `result` (-7 or -8) of a readable file.
std::string smf_problem(const std::vector<unsigned char>& bytes, std::int32_t result);

}  // namespace sonvel_tool
