/*
 * Launches a child process, captures its output through a pipe, and reads and writes whole files
 * named by Unix paths. Both public launchers share one routine, which alters this process's own
 * environment while the child is created, so other threads can see the changed variables during
 * that time. It returns only after the output has ended and the child has exited.
 */
#include "wine_process.hpp"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace wine_test {

// "/tmp/a" becomes "Z:\tmp\a", while a relative path only has its slashes turned.
std::string windows_path(const std::string& unixPath) {
  std::string path = unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  // Wine's drive Z: is the Unix root.
  return unixPath.empty() || unixPath[0] != '/' ? path : "Z:" + path;
}

namespace {

// CreateProcessA takes one string for all arguments, so quotes keep an argument with spaces whole.
std::string quoted(const std::string& argument) {
  std::string text = "\"";
  for (char c : argument) {
    if (c == '"') text += '\\';
    text += c;
  }
  return text + "\"";
}

Finished run_process(const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment,
                     bool withErrors) {
  std::string commandLine;
  for (const std::string& argument : arguments) {
    commandLine += (commandLine.empty() ? "" : " ") + quoted(argument);
  }
  // The child takes its environment from ours at creation; ours is put back
  // after.
  std::vector<std::pair<std::string, std::optional<std::string>>> before;
  for (const auto& [name, value] : environment) {
    char old[4096];
    const DWORD length = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
    before.emplace_back(name, length > 0 && length < sizeof old
                                  ? std::optional<std::string>(std::string(old, length))
                                  : std::nullopt);
    SetEnvironmentVariableA(name.c_str(), value.c_str());
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe");
  // The pipe's handles were created inheritable, but the child needs only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = withErrors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  // The command line parameter is a non-const char pointer, hence a writable, null-terminated
  // copy.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // Reading ends only once every write handle is closed. Keeping ours open would make the loop
  // below wait forever.
  CloseHandle(writeEnd);
  for (const auto& [name, value] : before) {
    // A null value deletes the variable, which undoes one that was not set before.
    SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  }
  Finished finished;
  if (!started) {
    CloseHandle(readEnd);
    throw std::runtime_error("cannot start " + commandLine);
  }
  char chunk[4096];
  DWORD got = 0;
  // Drained before the wait, since a child blocked on a full pipe would never exit.
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    finished.output.append(chunk, got);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // A crash code turns negative here: 0xC0000005 becomes -1073741819.
  finished.exitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return finished;
}

}  // namespace

Finished run(const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& environment) {
  return run_process(arguments, environment, false);
}

Finished run_with_errors(const std::vector<std::string>& arguments) {
  return run_process(arguments, {}, true);
}

void write_file(const std::string& unixPath, const std::string& bytes) {
  std::ofstream out(windows_path(unixPath), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + unixPath);
}

std::string read_file(const std::string& unixPath) {
  // A file that cannot be opened reads as an empty string, with no exception.
  std::ifstream in(windows_path(unixPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace wine_test
