/*
 * Turns the words of a script into integers and call arguments, and checks an argument against
 * what an export reads there. parse_argument settles the form and looks names up in the scope;
 * check_argument then compares the result with the export's params. It relies on descriptor names
 * having passed parse_argument with the same scope. A failure is returned as a message without a
 * line number.
 */
#include "plughost/script_arguments.hpp"

#include <charconv>
#include <string>

namespace plughost {

std::optional<std::int64_t> read_integer(std::string_view word, std::int64_t low,
                                         std::int64_t high) {
  bool negative = false;
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  // At least one character must follow the prefix. A bare "0x" is read as decimal, stops at the
  // 'x' and is refused below.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // Twenty digits are enough for the largest 64-bit number; a longer word is refused even if it
  // only has leading zeros.
  if (word.empty() || word.size() > 20) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), magnitude, base);
  // The whole word must be used up, so "12a" fails. The bound on the magnitude keeps the
  // conversion and the negation below from overflowing; the exact range is checked afterwards.
  // With "-0x10" the magnitude is 16 and the value -16.
  if (error != std::errc() || end != word.data() + word.size() ||
      magnitude > static_cast<std::uint64_t>(kWordMax) + 1) {
    return std::nullopt;
  }
  std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> integer_operand(const Token& token, std::int64_t low,
                                            std::int64_t high) {
  if (token.quoted) {
    return std::nullopt;
  }
  return read_integer(token.text, low, high);
}

std::optional<Failure> parse_argument(const Token& token, const NameScope& names,
                                      Argument& argument) {
  if (token.quoted) {
    argument.kind = Argument::Kind::Text;
    argument.text = token.text;
    return std::nullopt;
  }
  std::string_view word = token.text;
  // The first character can be read without a check, because tokenize makes no empty bare word. A
  // lone '$' or '@' leaves an empty name, which use refuses.
  if (word[0] == '$') {
    argument.kind = Argument::Kind::TextVariable;
    return names.use(Token{false, std::string(word.substr(1))}, Statement::Kind::Text,
                     argument.text);
  }
  if (word[0] == '@') {
    argument.kind = Argument::Kind::Descriptor;
    return names.use(Token{false, std::string(word.substr(1))}, Statement::Kind::Var, argument.text,
                     Statement::Kind::Window);
  }
  auto value = read_integer(word, kWordMin, kWordMax);
  if (!value) {
    return Failure{"argument '" + token.text +
                   "' is neither a 32-bit integer, a \"text\", a $text nor an @descriptor"};
  }
  argument.kind = Argument::Kind::Integer;
  argument.integer = *value;
  return std::nullopt;
}

std::optional<Failure> check_argument(const ExportName& exported, std::size_t position,
                                      const Argument& argument, const NameScope& names) {
  const Param wanted = exported.params[position];
  if (wanted == Param::Word) {
    return std::nullopt;
  }
  bool fits = false;
  std::string given;
  switch (argument.kind) {
    case Argument::Kind::Integer:
      // Zero is the null address and fits wherever a record is due; another integer would be read
      // as an address.
      fits = argument.integer == 0;
      given = "the integer " + std::to_string(argument.integer);
      break;
    case Argument::Kind::Text:
    case Argument::Kind::TextVariable:
      fits = wanted == Param::Text;
      given = "a text";
      break;
    case Argument::Kind::Descriptor: {
      // parse_argument took only a declared var or window.
      const Statement::Kind declared = *names.kind_of(argument.text);
      fits = (wanted == Param::Variable && declared == Statement::Kind::Var) ||
             (wanted == Param::Window && declared == Statement::Kind::Window);
      given = std::string("the ") + declaration_word(declared) + " '" + argument.text + "'";
      break;
    }
  }
  if (fits) {
    return std::nullopt;
  }
  const char* due = wanted == Param::Text       ? "a text (\"text\", $text or 0)"
                    : wanted == Param::Variable ? "a variable descriptor (@var or 0)"
                                                : "a window descriptor (@window or 0)";
  // position counts from 0 and the message from 1, so position 1 is shown as "argument 2".
  return Failure{"argument " + std::to_string(position + 1) + " of " + std::string(exported.name) +
                 " is " + due + ", not " + given};
}

}  // namespace plughost
