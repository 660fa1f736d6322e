/*
 * Hands control to run_tool, which picks among the commands registered for "dpmx".
 */
#include "tools/tool_command.hpp"

int main(int argc, char** argv) {
  return tools::run_tool("dpmx", "pack, list, read and check packed archives", argc, argv);
}
