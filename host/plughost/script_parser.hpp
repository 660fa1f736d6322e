#pragma once
// The host script: one statement a line. The parser is pure, text in and
// statements or the first error out, so that tests and a fuzz target can drive
// it without loading anything.
//
//   # a comment, to the end of the line
//   text locator "demo.bin,16"   a text variable; $locator passes a fresh copy
//   var v [TYPE [VALUE]]         a variable descriptor; TYPE defaults to 4, VALUE to 0
//   window w HANDLE              a window descriptor holding HANDLE at byte 52
//   call EXPORT [ARG...]         at most four arguments; missing ones are 0
//                                ARG: 42, -7, 0x1F, "text", $textvar, @var or @window
//   wait MS                      lets MS milliseconds pass
//   expect N                     the last call's result must be N
//   expect v N                   the variable's value must be N
//   print NAME                   shows a variable, window or text
//   echo "text"                  shows the text

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plughost {

// A script's integers are one machine word, read as signed or as unsigned.
inline constexpr std::int64_t kWordMin = -2147483648LL;
inline constexpr std::int64_t kWordMax = 4294967295LL;
inline constexpr std::int64_t kLongestWaitMs = 2147483647;

struct Argument {
  enum class Kind { Integer, Text, TextVariable, Descriptor };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;  // Integer: the value, kWordMin to kWordMax
  std::string text;          // Text: the literal; TextVariable, Descriptor: the name
};

struct Statement {
  enum class Kind { Text, Var, Window, Call, Wait, Expect, Print, Echo };
  Kind kind = Kind::Call;
  int line = 0;
  std::string name;             // the variable, or the export of a Call
  std::size_t exportIndex = 0;  // Call: index into kExports
  std::vector<Argument> arguments;
  std::int64_t typeCode = 0;  // Var
  std::int64_t number = 0;    // Var value, Window handle, Wait milliseconds, Expect value
  std::string text;           // Text value, Echo text
};

struct ParseError {
  int line = 0;
  std::string message;
};

struct ParsedScript {
  std::vector<Statement> statements;
  std::optional<ParseError> error;  // set: the script is refused as a whole
};

ParsedScript parse_script(std::string_view source);

// A text as a script writes it: in double quotes, with the escapes the parser
// reads (\" \\ \n \t), so parsing it gives the text back.
std::string quote_text(std::string_view text);

}  // namespace plughost
