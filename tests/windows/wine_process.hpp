#pragma once
// Runs a program of this build under the same Wine as the test, with
// variables of its own added to its environment, and gives back what it
// printed and how it ended.

#include <string>
#include <utility>
#include <vector>

namespace wine_test {

struct Finished {
  int exitCode = -1;
  std::string output;  // standard output, and standard error where asked
};

// The Windows path of a file that the build names by its Unix path.
std::string windows_path(const std::string& unixPath);

// arguments[0] is the program. The variables reach the Unix side of the new
// process too, as ALSA_CONFIG_PATH must.
Finished run(const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& environment = {});
// The same with standard error in the output too.
Finished run_with_errors(const std::vector<std::string>& arguments);

void write_file(const std::string& unixPath, const std::string& bytes);
std::string read_file(const std::string& unixPath);

}  // namespace wine_test
