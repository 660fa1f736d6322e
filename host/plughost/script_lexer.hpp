#pragma once
// The words of one script line: bare words and double-quoted texts with their
// escapes resolved. The other parts of the parser take these tokens, and
// answer a Failure for the first thing in a line they cannot take.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

struct Token {
  bool quoted = false;
  std::string text;  // a quoted token holds its text with the escapes resolved
};

// Why a line is refused; the script's line loop adds the line number.
struct Failure {
  std::string message;
};

// Splits one line into words and quoted texts; '#' outside a text ends the line.
std::optional<Failure> tokenize(std::string_view line, std::vector<Token>& tokens);

}  // namespace plughost
