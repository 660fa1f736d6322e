/*
 * Copies a locator into a buffer the caller owns; an empty one gives just the NUL.
 */
#include "tools/writable_locator.hpp"

namespace tools {

std::vector<char> writable_locator(const std::string& locator) {
  std::vector<char> text(locator.begin(), locator.end());
  text.push_back('\0');
  return text;
}

}  // namespace tools
