#pragma once
// Runs one of the built tools on a terminal of its own (a pseudo-terminal as
// its standard input, output and error), types keys or sends signals as a
// user would once the terminal shows a text, and keeps what the terminal
// showed and the mode the tool left it in.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_run.hpp"

namespace tools_test {

struct TerminalStep {
  // Waited for in what the terminal shows after the previous step's text.
  std::string after;
  std::string keys;  // typed, then
  int signal = 0;    // sent to the tool, when not 0
};

struct TerminalOutcome {
  // The exit code, or kSignalled + the signal that ended it.
  int status = -1;
  std::string shown;  // standard output and error as the terminal showed them
  // The terminal's mode once the tool has ended: a shell needs both back.
  bool echo = false;
  bool canonical = false;
  // The steps whose text was seen; a tool that ends before one gives fewer.
  std::size_t stepsTaken = 0;
};

// The tool is killed after `seconds`, so a tool that hangs fails its test.
TerminalOutcome run_on_terminal(const std::vector<std::string>& argv,
                                const std::filesystem::path& directory,
                                const std::vector<TerminalStep>& steps, unsigned seconds = 30);

}  // namespace tools_test
