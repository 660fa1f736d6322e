/*
 * Escapes bytes so that the output reads back unambiguously; that is why the backslash is escaped
 * too.
 */
#include "tools/printable.hpp"

#include <cstdio>

namespace tools {

std::string printable(const std::string& bytes, bool escapeSpace) {
  std::string out;
  const unsigned char lowest = escapeSpace ? 0x21 : 0x20;
  for (const char c : bytes) {
    // Without the cast, bytes from 0x80 up could be negative: 0xE9 must give \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= lowest && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace tools
