/*
 * Cuts milliseconds down to whole tenths without rounding: 59999 reads "0:59.9", and 3725250 reads
 * "62:05.2", as minutes do not roll into hours.
 */
#include "sonvel/time_text.hpp"

#include <cstdio>

namespace sonvel_tool {

std::string minutes_seconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms / 100 % 10));
  return text;
}

}  // namespace sonvel_tool
