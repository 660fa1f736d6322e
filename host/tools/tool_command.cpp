/*
 * Keeps a table of subcommands per tool and dispatches the command line to one of them.
 * CommandRegistration objects fill the table, and run_tool looks the tool up, answers the help and
 * version requests itself, and otherwise calls the first command whose name matches. Registrations
 * must therefore be done before run_tool is called. The command's return value becomes the exit
 * code; a standard exception that escapes it becomes a message and kExitFailure.
 */
#include "tools/tool_command.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/command_line.hpp"

namespace tools {
namespace {

// Built on first use, so a registration made during static initialization finds it ready whichever
// source file is initialized first. The transparent std::less<> lets run_tool search by
// string_view without making a string.
std::map<std::string, std::vector<Command>, std::less<>>& registry() {
  static std::map<std::string, std::vector<Command>, std::less<>> commands;
  return commands;
}

void print_help(std::string_view tool, std::string_view description,
                const std::vector<Command>& commands) {
  // A string_view need not end in a NUL, so printf gets each length as the int that %.*s requires.
  const int toolLength = static_cast<int>(tool.size());
  std::printf("Usage: %.*s COMMAND [options] ARGUMENTS\n\n%.*s\n\ncommands:\n", toolLength,
              tool.data(), static_cast<int>(description.size()), description.data());
  for (const Command& command : commands) {
    std::printf("  %.*s %.*s\n      %.*s\n", toolLength, tool.data(),
                static_cast<int>(command.usage.size()), command.usage.data(),
                static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::printf(
      "\noptions:\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n'%.*s COMMAND --help' explains one command and its options. Exit status: 0 on\n"
      "success, 1 when a file, an archive or an output could not be used, 2 on a\n"
      "usage error, 128 + the signal after SIGINT (Ctrl-C, 130), SIGTERM or SIGPIPE.\n",
      toolLength, tool.data());
}

}  // namespace

// Command holds views, not copies: the texts behind them must outlive the table, as string
// literals do.
CommandRegistration::CommandRegistration(std::string_view tool, Command command) {
  registry()[std::string(tool)].push_back(command);
}

int run_tool(std::string_view tool, std::string_view description, int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes as on Linux: `dpmx cat` writes an entry as it is, and
  // every line ends in a bare newline.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  auto found = registry().find(tool);
  // A tool with no registrations still answers --help and --version, with an empty list.
  static const std::vector<Command> none;
  const std::vector<Command>& commands = found == registry().end() ? none : found->second;
  const int toolLength = static_cast<int>(tool.size());
  if (argc < 2) {
    std::fprintf(stderr, "%.*s: missing COMMAND; '%.*s --help' lists them\n", toolLength,
                 tool.data(), toolLength, tool.data());
    return kExitUsage;
  }
  std::string_view wanted = argv[1];
  if (wanted == "-h" || wanted == "--help" || wanted == "help") {
    print_help(tool, description, commands);
    return kExitSuccess;
  }
  if (wanted == "--version") {
    std::printf("%.*s %s\n", toolLength, tool.data(), tools_version());
    return kExitSuccess;
  }
  for (const Command& command : commands) {
    if (command.name == wanted) {
      try {
        // Drops the tool's own name: for `sonvel dump x`, argc goes from 3 to 2 and argv[0] is
        // "dump".
        return command.run(argc - 1, argv + 1);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%.*s: %.*s: %s\n", toolLength, tool.data(),
                     static_cast<int>(wanted.size()), wanted.data(), error.what());
        return kExitFailure;
      }
    }
  }
  std::fprintf(stderr, "%.*s: unknown command '%.*s'; '%.*s --help' lists them\n", toolLength,
               tool.data(), static_cast<int>(wanted.size()), wanted.data(), toolLength,
               tool.data());
  return kExitUsage;
}

}  // namespace tools
