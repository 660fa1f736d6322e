/*
 * Collects the options and operands a command declares and prints its messages in one form. Each
 * option carries an Apply function that takes the given text, stores the value through the
 * caller's pointer and returns an empty string, or else returns the complaint and leaves the value
 * alone. The declaring methods return the object itself so that calls can be chained. The targets
 * have to outlive the parsing, since only their addresses are kept.
 */
#include "tools/command_line.hpp"

#include <utility>

#include "tools/numbers.hpp"

namespace tools {

CommandLine::CommandLine(std::string tool, std::string command, std::string synopsis,
                         std::string about)
    : tool_(std::move(tool)),
      command_(std::move(command)),
      synopsis_(std::move(synopsis)),
      about_(std::move(about)) {}

CommandLine& CommandLine::add(Option option) {
  options_.push_back(std::move(option));
  return *this;
}

// The value name is empty because a flag takes no value, and its Apply ignores the text it is
// handed.
CommandLine& CommandLine::flag(char shortName, std::string longName, std::string help,
                               bool* value) {
  return add({shortName, std::move(longName), {}, std::move(help), [value](const std::string&) {
                *value = true;
                return std::string();
              }});
}

CommandLine& CommandLine::text(char shortName, std::string longName, std::string valueName,
                               std::string help, std::string* value) {
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              [value](const std::string& given) {
                *value = given;
                return std::string();
              }});
}

// Wraps the pointer in an Apply and passes it to the other overload, so the mark that refuses an
// empty value is set in one place.
CommandLine& CommandLine::path(char shortName, std::string longName, std::string valueName,
                               std::string help, std::string* value) {
  return path(shortName, std::move(longName), std::move(valueName), std::move(help),
              [value](const std::string& given) {
                *value = given;
                return std::string();
              });
}

CommandLine& CommandLine::path(char shortName, std::string longName, std::string valueName,
                               std::string help, Apply apply) {
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              std::move(apply), /*refusesEmpty=*/true});
}

CommandLine& CommandLine::integer(char shortName, std::string longName, std::string valueName,
                                  std::string help, long long low, long long high,
                                  std::optional<long long>* value) {
  // Made before longName is moved away on the next statement. The lambda copies the name, the
  // bounds and the pointer, as the parameters are gone by the time it runs.
  const std::string name = "--" + longName;
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              [=](const std::string& given) {
                const std::optional<long long> number = parse_whole(given);
                // Both bounds are allowed. For a tempo from -10000 to 10000, "10000" is stored,
                // while "10001" and text that is no whole number both give the message below.
                if (!number || *number < low || *number > high) {
                  return name + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + given + "'";
                }
                *value = number;
                return std::string();
              }});
}

CommandLine& CommandLine::decimal(char shortName, std::string longName, std::string valueName,
                                  std::string help, double low, double high,
                                  std::optional<double>* value) {
  // Copied ahead of the move, as in integer.
  const std::string name = "--" + longName;
  return add({shortName, std::move(longName), std::move(valueName), std::move(help),
              [=](const std::string& given) {
                const std::optional<double> number = parse_decimal(given);
                // The bounds are included here too, and a refused number leaves the optional as it
                // was.
                if (!number || *number < low || *number > high) {
                  return name + " takes a number from " + format_number(low) + " to " +
                         format_number(high) + ", not '" + given + "'";
                }
                *value = number;
                return std::string();
              }});
}

CommandLine& CommandLine::custom(char shortName, std::string longName, std::string valueName,
                                 std::string help, Apply apply) {
  // Says nothing about empty values, so Option's own default applies, unlike path.
  return add(
      {shortName, std::move(longName), std::move(valueName), std::move(help), std::move(apply)});
}

// The three operand forms share one record: the number is the fewest values needed, and just one
// of the two pointers is set, the string for a single value or the vector for a list.
CommandLine& CommandLine::operand(std::string name, std::string* value) {
  operands_.push_back({std::move(name), Operand::Count::One, 1, value, nullptr});
  return *this;
}

CommandLine& CommandLine::optional_operand(std::string name, std::string* value) {
  operands_.push_back({std::move(name), Operand::Count::Optional, 0, value, nullptr});
  return *this;
}

// `atLeast` may be 0, which lets the list be empty.
CommandLine& CommandLine::operands(std::string name, std::size_t atLeast,
                                   std::vector<std::string>* values) {
  operands_.push_back({std::move(name), Operand::Count::List, atLeast, nullptr, values});
  return *this;
}

CommandLine& CommandLine::epilogue(std::string text) {
  epilogue_ = std::move(text);
  return *this;
}

std::string CommandLine::prefix() const {
  // Gives "sonvel: play: " for tool sonvel and command play, and "sonvel: " when there is no
  // command.
  return command_.empty() ? tool_ + ": " : tool_ + ": " + command_ + ": ";
}

// Hands back the exit code so that a command can print and return in one statement; failure works
// the same way with its own code.
int CommandLine::usage_error(const std::string& what) const {
  std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
  return kExitUsage;
}

int CommandLine::failure(const std::string& what) const {
  std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
  return kExitFailure;
}

void CommandLine::note(const std::string& what) const {
  // Quiet silences notes only; errors and warnings are still printed.
  if (!quiet_) std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
}

void CommandLine::warn(const std::string& what) const {
  // An empty text prints nothing, so a caller can pass on a notice without first checking that
  // there is one.
  if (!what.empty()) std::fprintf(err, "%s%s\n", prefix().c_str(), what.c_str());
}

}  // namespace tools
