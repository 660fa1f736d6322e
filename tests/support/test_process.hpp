#pragma once
// What the tests ask of the process they run in, the same on Linux and on
// Windows: its id, its environment, fresh folders and its open files. The
// system's headers stay in the .cpp: Windows' define macros that clash with
// the platform layer's own names.

#include <cstddef>
#include <filesystem>
#include <string>

namespace test_process {

unsigned long id();

// An empty value unsets the variable.
void set_environment(const char* name, const char* value);

// A new empty folder under the system's temporary folder, named PREFIX, the
// process id and a count.
std::filesystem::path fresh_directory(const std::string& prefix);

// Files and other handles the process holds open now.
std::size_t open_descriptors();

// True when this build runs under a sanitizer, whose shadow memory needs far
// more address space than a test's limit would leave, and whose allocator
// holds freed memory back for a while.
bool under_sanitizer();

}  // namespace test_process
