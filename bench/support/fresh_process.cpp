/*
 * Starts the running executable again with the given arguments, gathers what it prints on standard
 * output through a pipe, and returns that text split into lines. A failed pipe, start or child
 * exit ends the calling process with code 1.
 */
#include "fresh_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace bench {

std::vector<std::string> run_fresh_process(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  // posix_spawn wants writable char pointers, so argv points into these copies, which must stay
  // unchanged until the spawn returns.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::perror("bench: pipe");
    std::exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent still held this write end, the read loop below would never see end of file.
  close(pipeEnds[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "bench: cannot start a fresh process\n");
    std::exit(1);
  }

  // The pipe is drained before waitpid: a child with more output than the pipe holds would block
  // in its write and never exit.
  std::string output;
  char piece[4096];
  for (ssize_t got; (got = read(pipeEnds[0], piece, sizeof piece)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output.append(piece, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& argument : arguments) command += " " + argument;
    std::fprintf(stderr, "bench: the fresh process%s failed\n", command.c_str());
    std::exit(1);
  }
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace bench
