/*
 * Turns recorded device calls into text, one line per call. log_lines gets each record's text from
 * log_call and puts the time in front; an empty text means that the record is left out.
 */
#include "sonvel/midi_log_lines.hpp"

#include <cstdint>
#include <cstdio>

namespace sonvel_tool {

std::string log_call(const platform::sim::MidiRecord& record) {
  using Kind = platform::sim::MidiRecord::Kind;
  char text[32];
  switch (record.kind) {
    case Kind::Reset:
      return "reset";
    case Kind::Short:
      // The first byte sits in the lowest eight bits: 0x403c90 gives "short 90 3c 40".
      std::snprintf(text, sizeof text, "short %02x %02x %02x", record.message & 0xFFu,
                    (record.message >> 8) & 0xFFu, (record.message >> 16) & 0xFFu);
      return text;
    case Kind::Long: {
      std::string line = "sysex";
      for (std::uint8_t byte : record.bytes) {
        std::snprintf(text, sizeof text, " %02x", byte);
        line += text;
      }
      return line;
    }
    default:
      return "";
  }
}

std::string log_lines(const std::vector<platform::sim::MidiRecord>& log) {
  std::string lines;
  for (const auto& record : log) {
    const std::string call = log_call(record);
    if (call.empty()) continue;
    lines += std::to_string(record.timeMs) + " " + call + "\n";
  }
  return lines;
}

}  // namespace sonvel_tool
