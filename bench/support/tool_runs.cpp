/*
 * Spawns a program with its output discarded, waits for it to end, and takes its peak memory from
 * the usage record the kernel keeps for that child.
 */
#include "tool_runs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace bench {

std::string tools_folder() {
  // A benchmark at /b/bench/x gives /b/bin, whatever the working directory.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "bin").string();
}

std::optional<std::uint64_t> tool_peak_bytes(const std::vector<std::string>& argv) {
  // posix_spawn wants mutable C strings. The pointers lead into these copies, which must stay
  // unchanged until the spawn.
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  for (std::string& argument : copies) args.push_back(argument.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  // Doesn't search PATH, and reports failure as its return value.
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string command;
  for (const std::string& argument : argv) command += (command.empty() ? "" : " ") + argument;
  if (spawned != 0) {
    std::fprintf(stderr, "bench: cannot run %s\n", command.c_str());
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  // Gives the usage of this child alone; RUSAGE_CHILDREN would keep the largest of all children
  // waited for so far.
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: %s failed\n", command.c_str());
    return std::nullopt;
  }
  // Linux counts ru_maxrss in units of 1024 bytes.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
}

}  // namespace bench
