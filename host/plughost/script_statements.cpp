/*
 * Turns the tokens of one script line into a Statement. parse_statement finds the keyword in a
 * table, sets the statement's kind and calls the matching reader, which checks the operands and
 * fills in the fields the runner will use. Lines must be read in script order with the same
 * ScriptScope, since it carries the declared names and whether a call has been seen. A reader
 * returns nothing on success; after a Failure the statement may be half filled and must not be
 * used.
 */
#include "plughost/script_statements.hpp"

#include <span>
#include <string>
#include <string_view>

#include "plughost/export_names.hpp"
#include "plughost/script_arguments.hpp"
#include "sonvel_pelvar/host_call.h"

namespace plughost {
namespace {

// Matches the four words the runner passes to every export; its arrays have no room for a fifth.
constexpr std::size_t kMaxArguments = 4;
// The runner stores the code in 16 bits, where 65536 would turn into 0.
constexpr std::int64_t kLargestTypeCode = 0xFFFF;

// The tokens after the keyword.
using Operands = std::span<const Token>;
using StatementReader = std::optional<Failure> (*)(Operands, ScriptScope&, Statement&);

// A 32-bit integer operand into `number`; `what` names it in the message.
std::optional<Failure> read_word(const Token& token, const char* what, std::int64_t& number) {
  // On failure the caller's number keeps its former value.
  auto value = integer_operand(token, kWordMin, kWordMax);
  if (!value) {
    return Failure{std::string(what) + " '" + token.text + "' is not a 32-bit integer"};
  }
  number = *value;
  return std::nullopt;
}

// The value must be quoted, so a bare word is refused with the usage line even when the count is
// right.
std::optional<Failure> read_text(Operands operands, ScriptScope& scope, Statement& out) {
  if (operands.size() != 2 || !operands[1].quoted) {
    return Failure{"usage: text NAME \"VALUE\""};
  }
  out.text = operands[1].text;
  return scope.names.declare(operands[0], out.kind, out.name);
}

// Type and value may be left out from the right: a value can be given only after a type. With `var
// count` the type is the integer code and the number is left as the caller made it.
std::optional<Failure> read_var(Operands operands, ScriptScope& scope, Statement& out) {
  if (operands.size() < 1 || operands.size() > 3) {
    return Failure{"usage: var NAME [TYPE [VALUE]]"};
  }
  out.typeCode = SONVEL_PELVAR_TYPE_INTEGER;
  if (operands.size() >= 2) {
    auto type = integer_operand(operands[1], 0, kLargestTypeCode);
    if (!type) {
      return Failure{"type code '" + operands[1].text + "' is not an integer from 0 to " +
                     std::to_string(kLargestTypeCode)};
    }
    out.typeCode = *type;
  }
  if (operands.size() == 3) {
    if (auto failure = read_word(operands[2], "value", out.number)) {
      return failure;
    }
  }
  // Declaring comes last, so a line refused for its type or value does not get as far as declaring
  // its name.
  return scope.names.declare(operands[0], out.kind, out.name);
}

std::optional<Failure> read_window(Operands operands, ScriptScope& scope, Statement& out) {
  if (operands.size() != 2) {
    return Failure{"usage: window NAME HANDLE"};
  }
  if (auto failure = read_word(operands[1], "window handle", out.number)) {
    return failure;
  }
  return scope.names.declare(operands[0], out.kind, out.name);
}

std::optional<Failure> read_call(Operands operands, ScriptScope& scope, Statement& out) {
  if (operands.empty() || operands[0].quoted) {
    return Failure{"usage: call EXPORT [ARG...]"};
  }
  // The index found here serves twice: it selects the entry in kExports that the arguments are
  // checked against, and later the function in the runner's table, which has the same order.
  auto index = find_export(operands[0].text);
  if (!index) {
    return Failure{"unknown export '" + operands[0].text + "'"};
  }
  out.name = operands[0].text;
  out.exportIndex = *index;
  const Operands given = operands.subspan(1);
  if (given.size() > kMaxArguments) {
    return Failure{"an export takes at most " + std::to_string(kMaxArguments) +
                   " arguments, this call gives " + std::to_string(given.size())};
  }
  // Each argument is parsed first, since the check against the export's position needs its kind.
  // They are appended, so the statement must arrive with an empty list.
  for (std::size_t position = 0; position < given.size(); ++position) {
    Argument argument;
    if (auto failure = parse_argument(given[position], scope.names, argument)) {
      return failure;
    }
    if (auto failure = check_argument(kExports[*index], position, argument, scope.names)) {
      return failure;
    }
    out.arguments.push_back(std::move(argument));
  }
  // Set only once the whole call is accepted; a refused call does not allow a bare expect after
  // it.
  scope.sawCall = true;
  return std::nullopt;
}

std::optional<Failure> read_wait(Operands operands, ScriptScope&, Statement& out) {
  if (operands.size() != 1) {
    return Failure{"usage: wait MILLISECONDS"};
  }
  auto ms = integer_operand(operands[0], 0, kLongestWaitMs);
  if (!ms) {
    return Failure{"wait needs milliseconds from 0 to " + std::to_string(kLongestWaitMs) +
                   ", not '" + operands[0].text + "'"};
  }
  out.number = *ms;
  return std::nullopt;
}

// The operand count picks the form: `expect 0` is about the last result, `expect count 3` about a
// variable. The first leaves the name empty, which is how the runner tells them apart. The value
// is the last operand in both.
std::optional<Failure> read_expect(Operands operands, ScriptScope& scope, Statement& out) {
  if (operands.size() != 1 && operands.size() != 2) {
    return Failure{"usage: expect RESULT, or expect VARIABLE VALUE"};
  }
  if (operands.size() == 2) {
    if (auto failure = scope.names.use(operands[0], Statement::Kind::Var, out.name)) {
      return failure;
    }
  } else if (!scope.sawCall) {
    return Failure{"expect RESULT before any call"};
  }
  return read_word(operands.back(), "expected value", out.number);
}

// Accepts a declared name of whatever kind; the kind is not stored, and the runner finds it again
// by lookup.
std::optional<Failure> read_print(Operands operands, ScriptScope& scope, Statement& out) {
  if (operands.size() != 1 || operands[0].quoted) {
    return Failure{"usage: print NAME"};
  }
  if (!scope.names.kind_of(operands[0].text)) {
    return Failure{"'" + operands[0].text + "' is not declared"};
  }
  out.name = operands[0].text;
  return std::nullopt;
}

std::optional<Failure> read_echo(Operands operands, ScriptScope&, Statement& out) {
  if (operands.size() != 1 || !operands[0].quoted) {
    return Failure{"usage: echo \"TEXT\""};
  }
  out.text = operands[0].text;
  return std::nullopt;
}

struct Keyword {
  std::string_view word;
  Statement::Kind kind;
  StatementReader read;
};

// A new statement needs a row here, a reader and a case in the runner's execute().
constexpr Keyword kKeywords[] = {
    {"text", Statement::Kind::Text, read_text},
    {"var", Statement::Kind::Var, read_var},
    {"window", Statement::Kind::Window, read_window},
    {"call", Statement::Kind::Call, read_call},
    {"wait", Statement::Kind::Wait, read_wait},
    {"expect", Statement::Kind::Expect, read_expect},
    {"print", Statement::Kind::Print, read_print},
    {"echo", Statement::Kind::Echo, read_echo},
};

}  // namespace

std::optional<Failure> parse_statement(const std::vector<Token>& tokens, ScriptScope& scope,
                                       Statement& out) {
  if (tokens[0].quoted) {
    return Failure{"a line begins with a keyword, not a text"};
  }
  for (const Keyword& keyword : kKeywords) {
    if (keyword.word == tokens[0].text) {
      // Set before the reader runs, because the declaring readers pass this kind on with the name.
      // The operands are a view into the tokens, not a copy.
      out.kind = keyword.kind;
      return keyword.read(Operands(tokens).subspan(1), scope, out);
    }
  }
  return Failure{"unknown statement '" + tokens[0].text + "'"};
}

}  // namespace plughost
