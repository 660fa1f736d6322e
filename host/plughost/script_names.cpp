/*
 * Keeps a single map from each declared name to the kind of statement that declared it. declare
 * adds to the map, while use and kind_of only look names up, so a name has to be declared before
 * it is used. When declare or use fails, the caller's name is left as it was.
 */
#include "plughost/script_names.hpp"

namespace plughost {
namespace {

bool is_name(std::string_view word) {
  if (word.empty()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    // A digit may not come first: "v2" is a name and "2v" is not.
    if (!(letter || (digit && i > 0))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Failure> NameScope::declare(const Token& token, Statement::Kind kind,
                                          std::string& name) {
  if (token.quoted || !is_name(token.text)) {
    return Failure{"'" + token.text + "' is not a name (letters, digits and '_')"};
  }
  // Texts, variables and windows share the map, so "var a" after "text a" is refused.
  if (kinds_.find(token.text) != kinds_.end()) {
    return Failure{"'" + token.text + "' is already declared"};
  }
  kinds_.emplace(token.text, kind);
  name = token.text;
  return std::nullopt;
}

std::optional<Failure> NameScope::use(const Token& token, Statement::Kind wanted, std::string& name,
                                      std::optional<Statement::Kind> alsoAccepted) const {
  if (token.quoted || !is_name(token.text)) {
    return Failure{"'" + token.text + "' is not a name"};
  }
  auto found = kinds_.find(token.text);
  if (found == kinds_.end()) {
    return Failure{"'" + token.text + "' is not declared"};
  }
  // An empty alsoAccepted equals no kind, so then only the wanted kind passes. The message names
  // the wanted kind alone.
  if (found->second != wanted && found->second != alsoAccepted) {
    return Failure{"'" + token.text + "' is a " + declaration_word(found->second) + ", not a " +
                   declaration_word(wanted)};
  }
  name = token.text;
  return std::nullopt;
}

std::optional<Statement::Kind> NameScope::kind_of(std::string_view name) const {
  // The map's std::less<> lets find take the view without building a std::string.
  auto found = kinds_.find(name);
  if (found == kinds_.end()) {
    return std::nullopt;
  }
  return found->second;
}

const char* declaration_word(Statement::Kind kind) {
  switch (kind) {
    case Statement::Kind::Text:
      return "text";
    case Statement::Kind::Var:
      return "var";
    case Statement::Kind::Window:
      return "window";
    default:
      return "statement";
  }
}

}  // namespace plughost
