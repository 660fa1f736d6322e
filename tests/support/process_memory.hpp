#pragma once
// What a Linux test process holds in memory, by the kernel's own accounting,
// and a child process that runs under a limit on its address space.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace process_memory {

// A field of /proc/self/status or /proc/self/smaps_rollup, in bytes.
inline std::uint64_t proc_bytes(const char* file, const char* field) {
  std::ifstream in(file);
  const std::size_t length = std::strlen(field);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, field) == 0) return std::stoull(line.substr(length)) * 1024;
  }
  return 0;
}

// Resident memory the system cannot take back: pages freed lazily are counted
// as resident until the system needs them.
inline std::uint64_t held_bytes() {
  return proc_bytes("/proc/self/smaps_rollup", "Rss:") -
         proc_bytes("/proc/self/smaps_rollup", "LazyFree:");
}

// Runs `body` in a child whose address space may grow by `roomBytes` beyond
// what it holds now: the child's exit code (body's return value; 10 when the
// limit could not be set, 11 when body threw), or -1 when it ended otherwise.
// Nothing of the test's own machinery runs in the child.
template <typename Body>
int exit_code_under_address_limit(std::uint64_t roomBytes, Body body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int code = 11;
    try {
      const std::uint64_t limit = proc_bytes("/proc/self/status", "VmSize:") + roomBytes;
      const rlimit room{limit, limit};
      code = setrlimit(RLIMIT_AS, &room) == 0 ? body() : 10;
    } catch (...) {
      code = 11;
    }
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace process_memory
