#pragma once
// A table row's test name from the words that describe the row, so that a
// failing row is named by what it checks: "note on, then a note" becomes
// NoteOnThenANote (GoogleTest takes letters, digits and '_' only).

#include <cctype>
#include <string>
#include <string_view>

namespace test_names {

inline std::string row_name(std::string_view words) {
  std::string name;
  bool wordStart = true;
  for (char c : words) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
    wordStart = false;
  }
  return name;
}

}  // namespace test_names
