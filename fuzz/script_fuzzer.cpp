// A fuzzed host script. Whatever the text, the parser either refuses it with
// one error and no statements, or gives statements that keep their promises
// (lines in order, at most four arguments, integers in a word's range, known
// exports). An accepted script is written back out in canonical form and must
// parse again to the same statements.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plughost/export_names.hpp"
#include "plughost/script_parser.hpp"

namespace {

using plughost::Argument;
using plughost::kWordMax;
using plughost::kWordMin;
using plughost::Statement;

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// sees a failure as a crash.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Spells one argument as script source: the integer 5 gives 5, a text variable x gives $x and a
// descriptor x gives @x. Only plain text needs quoting.
std::string argument_text(const Argument& argument) {
  switch (argument.kind) {
    case Argument::Kind::Integer:
      return std::to_string(argument.integer);
    case Argument::Kind::Text:
      return plughost::quote_text(argument.text);
    case Argument::Kind::TextVariable:
      return "$" + argument.text;
    case Argument::Kind::Descriptor:
      return "@" + argument.text;
  }
  // Reached only when the kind is none of the enumerators; with no default label, a compiler can
  // warn about a kind added later.
  std::abort();
}

// Gives one statement as a single line without its newline, which the caller appends. A new
// statement kind or field has to be written here too, or the round trip loses it.
std::string statement_text(const Statement& statement) {
  switch (statement.kind) {
    case Statement::Kind::Text:
      return "text " + statement.name + " " + plughost::quote_text(statement.text);
    case Statement::Kind::Var:
      return "var " + statement.name + " " + std::to_string(statement.typeCode) + " " +
             std::to_string(statement.number);
    case Statement::Kind::Window:
      return "window " + statement.name + " " + std::to_string(statement.number);
    case Statement::Kind::Call: {
      std::string line = "call " + statement.name;
      for (const Argument& argument : statement.arguments) {
        // The space goes before each argument, so a call without arguments ends right after its
        // name.
        line += " " + argument_text(argument);
      }
      return line;
    }
    case Statement::Kind::Wait:
      return "wait " + std::to_string(statement.number);
    case Statement::Kind::Expect:
      // The name is optional: an empty one drops its separator as well, giving "expect 0" rather
      // than "expect r 0".
      return "expect " + (statement.name.empty() ? "" : statement.name + " ") +
             std::to_string(statement.number);
    case Statement::Kind::Print:
      return "print " + statement.name;
    case Statement::Kind::Echo:
      return "echo " + plughost::quote_text(statement.text);
  }
  std::abort();
}

// Compares the integer and the text whatever the kind, so the parser must also leave the field a
// kind doesn't use the same in both passes.
bool same_arguments(const Argument& a, const Argument& b) {
  return a.kind == b.kind && a.integer == b.integer && a.text == b.text;
}

bool same_statement(const Statement& a, const Statement& b) {
  if (a.kind != b.kind || a.name != b.name || a.exportIndex != b.exportIndex ||
      a.typeCode != b.typeCode || a.number != b.number || a.text != b.text ||
      a.arguments.size() != b.arguments.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.arguments.size(); ++i) {
    if (!same_arguments(a.arguments[i], b.arguments[i])) {
      return false;
    }
  }
  return true;
}

// Checks one parse result by itself, before anything is written back. A script with no statements
// and no error passes.
void check_promises(const plughost::ParsedScript& script, std::string_view source) {
  if (script.error) {
    require(script.statements.empty());
    require(script.error->line >= 1);
    require(!script.error->message.empty());
    return;
  }
  // Starting at 0 makes the first statement's line at least 1, and the strict comparison allows
  // gaps between lines but not two statements on one line.
  int lastLine = 0;
  for (const Statement& statement : script.statements) {
    require(statement.line > lastLine);
    lastLine = statement.line;
    // A source of n bytes holds at most n newlines and so n + 1 lines: for 3 bytes the highest
    // line is 4.
    require(static_cast<std::size_t>(statement.line) <= source.size() + 1);
    switch (statement.kind) {
      case Statement::Kind::Call:
        // Must come before the next check, which uses the index to reach into the export table.
        require(statement.exportIndex < plughost::kExports.size());
        require(plughost::kExports[statement.exportIndex].name == statement.name);
        require(statement.arguments.size() <= 4);
        for (const Argument& argument : statement.arguments) {
          if (argument.kind == Argument::Kind::Integer) {
            require(argument.integer >= kWordMin && argument.integer <= kWordMax);
          } else if (argument.kind != Argument::Kind::Text) {
            // Variables and descriptors need a name after their sign, while quoted text may be
            // empty.
            require(!argument.text.empty());
          }
        }
        break;
      case Statement::Kind::Var:
        require(statement.typeCode >= 0 && statement.typeCode <= 0xFFFF);
        require(statement.number >= kWordMin && statement.number <= kWordMax);
        break;
      case Statement::Kind::Window:
      case Statement::Kind::Expect:
        require(statement.number >= kWordMin && statement.number <= kWordMax);
        break;
      case Statement::Kind::Wait:
        require(statement.number >= 0 && statement.number <= plughost::kLongestWaitMs);
        break;
      case Statement::Kind::Text:
      case Statement::Kind::Echo:
        // A NUL inside would cut the text short for anything reading it as a C string.
        require(statement.text.find('\0') == std::string::npos);
        break;
      case Statement::Kind::Print:
        require(!statement.name.empty());
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const plughost::ParsedScript script = plughost::parse_script(source);
  check_promises(script, source);
  // A refused script has no statements to write back, so its check ends here.
  if (script.error) {
    return 0;
  }

  std::string canonical;
  for (const Statement& statement : script.statements) {
    canonical += statement_text(statement);
    canonical += '\n';
  }
  // An accepted script without statements gives an empty canonical text, which must parse without
  // error too.
  const plughost::ParsedScript again = plughost::parse_script(canonical);
  require(!again.error);
  // Equal counts are required first, so the loop can't index past the end of the second list.
  require(again.statements.size() == script.statements.size());
  for (std::size_t i = 0; i < script.statements.size(); ++i) {
    require(same_statement(script.statements[i], again.statements[i]));
  }
  return 0;
}
