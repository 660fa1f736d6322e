#pragma once
// The statements of a script, one for each keyword: what each takes after its
// keyword and what it makes of it.

#include <optional>
#include <vector>

#include "plughost/script_lexer.hpp"
#include "plughost/script_names.hpp"
#include "plughost/script_parser.hpp"

namespace plughost {

// What the lines of one script share as they are read in order.
struct ScriptScope {
  NameScope names;
  bool sawCall = false;  // a bare `expect RESULT` needs a call before it
};

// The statement of one line of at least one token.
std::optional<Failure> parse_statement(const std::vector<Token>& tokens, ScriptScope& scope,
                                       Statement& out);

}  // namespace plughost
