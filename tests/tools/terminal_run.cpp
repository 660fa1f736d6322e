/*
 * Runs a program on a pseudo-terminal and plays a script against it. The child takes the slave end
 * as its standard streams, while the parent polls the master, gathers what is shown and takes each
 * step once its awaited text appears. After the child has been reaped, the remaining output is
 * drained and the terminal's mode read, before the master is closed.
 */
#include "tests/tools/terminal_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tools_test {

TerminalOutcome run_on_terminal(const std::vector<std::string>& argv,
                                const std::filesystem::path& directory,
                                const std::vector<TerminalStep>& steps, unsigned seconds) {
  TerminalOutcome result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string slaveName = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    // A session of its own, whose controlling terminal is the new one.
    setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
    if (slave > STDERR_FILENO) close(slave);
    close(master);
    if (chdir(directory.c_str()) != 0) _exit(126);
    // A pending alarm survives exec, so a hung program is ended by SIGALRM unless it handles or
    // blocks it. The parent's loop has no time limit of its own.
    alarm(seconds);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::size_t searchFrom = 0;
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd input{master, POLLIN, 0};
    if (poll(&input, 1, 20) > 0) {
      char chunk[4096];
      const ssize_t got = ::read(master, chunk, sizeof chunk);
      if (got > 0) {
        result.shown.append(chunk, static_cast<std::size_t>(got));
      } else {
        // The tool has closed the terminal and is ending.
        usleep(1000);
      }
    }
    while (result.stepsTaken < steps.size()) {
      const TerminalStep& step = steps[result.stepsTaken];
      const std::size_t at = result.shown.find(step.after, searchFrom);
      if (at == std::string::npos) break;
      // Searching on from the end of the match makes a repeated text wait for a new showing: a
      // 3-character match at 10 moves the search to 13. One chunk may satisfy several steps.
      searchFrom = at + step.after.size();
      if (!step.keys.empty()) {
        [[maybe_unused]] const ssize_t typed = ::write(master, step.keys.data(), step.keys.size());
      }
      if (step.signal != 0) kill(child, step.signal);
      ++result.stepsTaken;
    }
    // WNOHANG keeps the loop reading while the child runs; a blocking wait could deadlock with a
    // child stuck writing to a full terminal.
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  // What the tool wrote just before it ended.
  for (;;) {
    pollfd input{master, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) break;
    char chunk[4096];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    result.shown.append(chunk, static_cast<std::size_t>(got));
  }
  termios mode{};
  if (tcgetattr(master, &mode) == 0) {
    result.echo = (mode.c_lflag & ECHO) != 0;
    result.canonical = (mode.c_lflag & ICANON) != 0;
  }
  close(master);
  // 126 can mean that the child's setup failed and 127 that exec did; a death by signal is offset
  // by kSignalled.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
  return result;
}

}  // namespace tools_test
