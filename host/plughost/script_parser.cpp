/*
 * Parses a script line by line into statements, carrying one scope of names from each line to the
 * next, and stops at the first line that fails.
 */
#include "plughost/script_parser.hpp"

#include "plughost/script_lexer.hpp"
#include "plughost/script_statements.hpp"

namespace plughost {

ParsedScript parse_script(std::string_view source) {
  ParsedScript script;
  ScriptScope scope;
  int lineNumber = 0;
  // An empty source still counts as one line, while a newline at the very end starts no further
  // one.
  while (!source.empty() || lineNumber == 0) {
    ++lineNumber;
    std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);

    std::vector<Token> tokens;
    std::optional<Failure> failure = tokenize(line, tokens);
    if (!failure && !tokens.empty()) {
      Statement statement;
      statement.line = lineNumber;
      failure = parse_statement(tokens, scope, statement);
      if (!failure) {
        script.statements.push_back(std::move(statement));
      }
    }
    if (failure) {
      // Earlier statements are dropped, so that the front part of a refused script cannot be run.
      script.statements.clear();
      script.error = ParseError{lineNumber, std::move(failure->message)};
      return script;
    }
  }
  return script;
}

}  // namespace plughost
