/*
 * Forks a child that becomes the tool, with three pipes as its standard streams, while the parent
 * feeds the input, polls both outputs and sends the signals asked for. The child is waited for
 * only after that loop, and its end is folded into one status number. The fixture gives each test
 * a temporary folder, which serves as the tool's working directory.
 */
#include "tests/tools/tool_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "tests/support/test_process.hpp"

namespace tools_test {

bool under_sanitizer() { return test_process::under_sanitizer(); }

namespace {

// Reads at most 4096 bytes, so the caller checks its limits between chunks. End of file or an
// error clears the flag; an interrupted read leaves it set for another try.
void drain(int fd, std::string& into, bool& open) {
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    open = false;
  }
}

}  // namespace

Outcome run_tool(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                 const std::string& stdinText, RunLimits limits) {
  Outcome result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The child must not keep in[1], or the tool would never see its input end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (!limits.outFile.empty()) {
      // Opened after chdir, so a relative name lands in the tool's folder.
      const int file = ::open(limits.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0 || dup2(file, STDOUT_FILENO) < 0) _exit(126);
      close(file);
    }
    if (limits.addressSpaceBytes > 0 && !under_sanitizer()) {
      const rlimit memory{limits.addressSpaceBytes, limits.addressSpaceBytes};
      setrlimit(RLIMIT_AS, &memory);
    }
    if (limits.fileSizeBytes > 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit size{limits.fileSizeBytes, limits.fileSizeBytes};
      setrlimit(RLIMIT_FSIZE, &size);
    }
    // The test's own choice for SIGPIPE is not the tool's.
    std::signal(SIGPIPE, SIG_DFL);
    // A pending alarm survives execv, so a tool that leaves SIGALRM alone ends with status 1000 +
    // 14 = 1014.
    alarm(limits.seconds);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // With the parent's write ends closed, a read gives end of file once the last writer is gone;
  // otherwise the loop below could not end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is small; a tool that never reads it gets EPIPE, not a hang.
  std::signal(SIGPIPE, SIG_IGN);
  if (!stdinText.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(in[1], stdinText.data(), stdinText.size());
  }
  close(in[1]);
  bool outOpen = true, errOpen = true;
  bool interrupted = false;
  bool signalled = false;
  while (outOpen || errOpen) {
    // poll skips a negative descriptor, so a finished stream no longer wakes the loop.
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, limits.signalWhen ? 10 : -1) < 0 && errno != EINTR) break;
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)) != 0) drain(out[0], result.out, outOpen);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) drain(err[0], result.err, errOpen);
    // Searched in all the output so far, so a text split over two reads is still found.
    if (!interrupted && !limits.interruptAfter.empty() &&
        result.out.find(limits.interruptAfter) != std::string::npos) {
      kill(child, SIGINT);
      interrupted = true;
    }
    if (!signalled && limits.signalWhen && limits.signalWhen(result)) {
      kill(child, limits.signal);
      signalled = true;
    }
    if (outOpen && limits.closeOutAfterBytes > 0 &&
        result.out.size() >= limits.closeOutAfterBytes) {
      close(out[0]);
      outOpen = false;
      // Keeps the close after the loop from closing it twice.
      out[0] = -1;
    }
  }
  if (out[0] >= 0) close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
  return result;
}

void ToolTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tools_test_XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern then names the new folder.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ToolTest::TearDown() { std::filesystem::remove_all(dir_); }

std::string ToolTest::write(const std::string& name, const Bytes& bytes) const {
  const std::string where = path(name);
  std::ofstream file(where, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return where;
}

std::string ToolTest::write_text(const std::string& name, const std::string& text) const {
  return write(name, Bytes(text.begin(), text.end()));
}

}  // namespace tools_test
