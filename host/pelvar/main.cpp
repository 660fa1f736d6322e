/*
 * Hands the command line to the shared runner as tool `pelvar`.
 */
#include "tools/tool_command.hpp"

int main(int argc, char** argv) {
  return tools::run_tool("pelvar", "load and play WAVE files the way the PELVAR plug-in does", argc,
                         argv);
}
