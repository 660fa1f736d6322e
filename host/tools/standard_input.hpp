#pragma once
// "-" names standard input wherever a tool reads a file. The plug-ins read
// files by path, and read a file more than once (a render loads its song for
// every pass), so what standard input gives is copied once, the first time it
// is asked for, into a file of the process's own that goes when it ends.

#include <string>

namespace tools {

bool is_standard_input(const std::string& name);

struct StandardInputCopy {
  std::string path;     // a regular file holding the bytes; empty when none was made
  std::string problem;  // why not, in the user's words
};

// Standard input read to its end, once per process.
const StandardInputCopy& standard_input_copy();

// The path to give a plug-in for the file `name`: the copy for "-", else the
// name itself.
std::string path_to_load(const std::string& name);

}  // namespace tools
