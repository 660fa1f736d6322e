/*
 * Builds the text of one log line per MIDI event: the time and a kind, then any message bytes as
 * two-digit lowercase hex, with no newline at the end.
 */
#include <cstdio>

#include "platform/midi_log.hpp"

namespace platform {

namespace {

std::string stamped(std::uint64_t ms, const char* what) {
  // At most 20 digits, a space, a five-letter kind and the terminator: 27 characters.
  char text[40];
  std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(ms), what);
  return text;
}

void append_byte(std::string& line, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  line += ' ';
  line += kDigits[(value >> 4) & 0xF];
  line += kDigits[value & 0xF];
}

}  // namespace

std::string midi_log_reset(std::uint64_t ms) { return stamped(ms, "reset"); }

std::string midi_log_short(std::uint64_t ms, DWORD message) {
  std::string line = stamped(ms, "short");
  // Lowest byte first, so 0x00403C90 gives " 90 3c 40"; three bytes are printed whatever the
  // status.
  for (unsigned shift = 0; shift < 24; shift += 8) append_byte(line, message >> shift);
  return line;
}

std::string midi_log_sysex(std::uint64_t ms, const std::uint8_t* bytes, std::size_t length) {
  std::string line = stamped(ms, "sysex");
  line.reserve(line.size() + 3 * length);
  for (std::size_t i = 0; i < length; ++i) append_byte(line, bytes[i]);
  return line;
}

}  // namespace platform
