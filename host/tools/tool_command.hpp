#pragma once
// The subcommands of the command-line tools (`sonvel dump`, `pelvar load`...).
// Each subcommand lives in a file of its own and registers itself here, so a
// tool is its main plus whichever command files are linked into it.

#include <string_view>

namespace tools {

// argv[0] is the subcommand's name; the rest are its arguments.
using CommandFn = int (*)(int argc, char** argv);

struct Command {
  std::string_view name;
  std::string_view usage;    // one line: "dump FILE [--archive LOCATOR]"
  std::string_view summary;  // one line of what it does
  CommandFn run;
};

struct CommandRegistration {
  CommandRegistration(std::string_view tool, Command command);
};

// Runs `tool <subcommand> args...`; prints the list of subcommands for no
// argument, -h or --help. Returns the process's exit code.
int run_tool(std::string_view tool, std::string_view description, int argc, char** argv);

}  // namespace tools
