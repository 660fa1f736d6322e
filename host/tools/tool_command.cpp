#include "tools/tool_command.hpp"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tools {
namespace {

std::map<std::string, std::vector<Command>, std::less<>>& registry() {
  static std::map<std::string, std::vector<Command>, std::less<>> commands;
  return commands;
}

void print_help(std::string_view tool, std::string_view description,
                const std::vector<Command>& commands) {
  std::printf("%.*s: %.*s\n\nusage:\n", static_cast<int>(tool.size()), tool.data(),
              static_cast<int>(description.size()), description.data());
  for (const Command& command : commands) {
    std::printf("  %.*s %.*s\n      %.*s\n", static_cast<int>(tool.size()), tool.data(),
                static_cast<int>(command.usage.size()), command.usage.data(),
                static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::printf("\n'%.*s COMMAND --help' explains one command.\n", static_cast<int>(tool.size()),
              tool.data());
}

}  // namespace

CommandRegistration::CommandRegistration(std::string_view tool, Command command) {
  registry()[std::string(tool)].push_back(command);
}

int run_tool(std::string_view tool, std::string_view description, int argc, char** argv) {
  auto found = registry().find(tool);
  static const std::vector<Command> none;
  const std::vector<Command>& commands = found == registry().end() ? none : found->second;
  if (argc < 2) {
    print_help(tool, description, commands);
    return 2;
  }
  std::string_view wanted = argv[1];
  if (wanted == "-h" || wanted == "--help" || wanted == "help") {
    print_help(tool, description, commands);
    return 0;
  }
  for (const Command& command : commands) {
    if (command.name == wanted) {
      try {
        return command.run(argc - 1, argv + 1);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "%.*s: %.*s: %s\n", static_cast<int>(tool.size()), tool.data(),
                     static_cast<int>(wanted.size()), wanted.data(), error.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "%.*s: unknown command '%.*s' (try '%.*s --help')\n",
               static_cast<int>(tool.size()), tool.data(), static_cast<int>(wanted.size()),
               wanted.data(), static_cast<int>(tool.size()), tool.data());
  return 2;
}

}  // namespace tools
