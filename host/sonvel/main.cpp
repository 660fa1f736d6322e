/*
 * Hands the command line to run_tool and returns its result as exit status.
 */
#include "tools/tool_command.hpp"

int main(int argc, char** argv) {
  return tools::run_tool("sonvel",
                         "load Standard MIDI Files the way the SONVEL plug-in does, and see, hear "
                         "or render what it plays",
                         argc, argv);
}
