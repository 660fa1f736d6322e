#pragma once
// One command line vocabulary for every tool: `--name=value`, `--name value`,
// `-n value` and bundled short flags work alike, options may come before or
// after the operands, `--` ends them, and `-` is an operand. A long option is
// known by its whole name only: a prefix of one is an unknown option, so that
// a word the help never showed means nothing.
//
// Each command declares its options and operands here; the parser
// (command_line_parser.cpp) gives the help (to stdout, exit 0; its layout is
// help_layout.cpp's), the version, -q/--quiet, and usage errors (to stderr,
// exit 2) in one shape: `tool: command: what is wrong`. Numbers follow one
// rule, tools/numbers.hpp's.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

inline constexpr int kExitSuccess = 0;
// A file, an archive or an output could not be used.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The tools' version, for --version.
const char* tools_version();

class CommandLine {
 public:
  // `command` is empty for a tool without commands (plughost). `synopsis` is
  // the rest of the usage line ("[options] FILE OUT"); `about` the paragraphs
  // of the help, each line wrapped by the caller.
  CommandLine(std::string tool, std::string command, std::string synopsis, std::string about);

  // Applies an option's value; returns what is wrong with it, empty if nothing.
  using Apply = std::function<std::string(const std::string& value)>;

  CommandLine& flag(char shortName, std::string longName, std::string help, bool* value);
  CommandLine& text(char shortName, std::string longName, std::string valueName, std::string help,
                    std::string* value);
  // A file or a folder: an empty value is refused, as an unset shell variable
  // gives it, rather than taken for no path or for the current folder.
  CommandLine& path(char shortName, std::string longName, std::string valueName, std::string help,
                    std::string* value);
  CommandLine& path(char shortName, std::string longName, std::string valueName, std::string help,
                    Apply apply);
  CommandLine& integer(char shortName, std::string longName, std::string valueName,
                       std::string help, long long low, long long high,
                       std::optional<long long>* value);
  CommandLine& decimal(char shortName, std::string longName, std::string valueName,
                       std::string help, double low, double high, std::optional<double>* value);
  CommandLine& custom(char shortName, std::string longName, std::string valueName, std::string help,
                      Apply apply);

  // Operands in the order given: required ones, then optional ones, then at
  // most one list.
  CommandLine& operand(std::string name, std::string* value);
  CommandLine& optional_operand(std::string name, std::string* value);
  CommandLine& operands(std::string name, std::size_t atLeast, std::vector<std::string>* values);

  // Text shown after the options in --help (output formats, examples).
  CommandLine& epilogue(std::string text);

  // Nothing to go on with, or the exit code: 0 after --help or --version,
  // kExitUsage after a usage error (already reported).
  std::optional<int> parse(int argc, char** argv);

  bool quiet() const { return quiet_; }
  // "tool: command: ", which leads every message of the command.
  std::string prefix() const;
  // A usage error found after parsing (options that exclude each other).
  int usage_error(const std::string& what) const;
  // A failure to use a file or an output: the message, and kExitFailure.
  int failure(const std::string& what) const;
  // An informational line on stderr, led by the prefix, unless quiet.
  void note(const std::string& what) const;
  // A line on stderr, led by the prefix, even when quiet; empty: nothing.
  void warn(const std::string& what) const;
  void print_help(std::FILE* to) const;

  // Where help, version and messages go; tests point them elsewhere.
  std::FILE* out = stdout;
  std::FILE* err = stderr;

 private:
  struct Option {
    char shortName = 0;
    std::string longName;
    std::string valueName;  // empty: a flag
    std::string help;
    Apply apply;
    bool refusesEmpty = false;
  };
  struct Operand {
    std::string name;
    enum class Count { One, Optional, List } count = Count::One;
    std::size_t atLeast = 0;
    std::string* value = nullptr;
    std::vector<std::string>* values = nullptr;
  };

  CommandLine& add(Option option);
  const Option* find_long(std::string_view name) const;
  const Option* find_short(char name) const;
  std::string apply(const Option& option, const std::string& value) const;
  std::string take_operands(const std::vector<std::string>& given);
  std::string usage_line() const;

  std::string tool_;
  std::string command_;
  std::string synopsis_;
  std::string about_;
  std::string epilogue_;
  std::vector<Option> options_;
  std::vector<Operand> operands_;
  bool quiet_ = false;
};

}  // namespace tools
