#pragma once
// The names a script declares (texts, variables, windows): one scope for the
// whole script, each name declared once, before its first use.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "plughost/script_lexer.hpp"
#include "plughost/script_parser.hpp"

namespace plughost {

class NameScope {
 public:
  // Declares the token's name as `kind` and sets `name` to it.
  std::optional<Failure> declare(const Token& token, Statement::Kind kind, std::string& name);
  // A declared name of the kind the statement takes (or of `alsoAccepted`);
  // sets `name` to it.
  std::optional<Failure> use(const Token& token, Statement::Kind wanted, std::string& name,
                             std::optional<Statement::Kind> alsoAccepted = std::nullopt) const;
  // What the name was declared as; nothing when it was not.
  std::optional<Statement::Kind> kind_of(std::string_view name) const;

 private:
  std::map<std::string, Statement::Kind, std::less<>> kinds_;
};

// The word a message uses for a kind of declaration: "text", "var", "window".
const char* declaration_word(Statement::Kind kind);

}  // namespace plughost
