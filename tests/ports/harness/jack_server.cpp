/*
 * Runs jackd as a child process for the lifetime of a JackServer. The constructor forks and execs
 * it, then polls with a throwaway client until the server answers, exits or runs out of time; a
 * failure is left as text in error_, which is what ok() looks at. pid_ is positive only while
 * there is a child left to stop.
 */
#include "harness/jack_server.hpp"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace ports_test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPoll = std::chrono::milliseconds(20);

extern "C" void ignore_jack_message(const char*) {}

bool server_answers(const std::string& name) {
  // Failed probes are expected while the server starts, so JACK's messages are silenced. The
  // handlers are process-wide and stay set afterwards.
  jack_set_error_function(&ignore_jack_message);
  jack_set_info_function(&ignore_jack_message);
  jack_status_t status{};
  jack_client_t* probe =
      jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                       &status, name.c_str());
  if (probe == nullptr) return false;
  jack_client_close(probe);
  return true;
}

bool exited(pid_t pid, std::chrono::steady_clock::duration limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs; getting the pid back also means it has
    // been reaped.
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

}  // namespace

std::string own_server_name(const std::string& purpose) {
  return purpose + "-" + std::to_string(getpid());
}

JackServer::JackServer(std::string name) : name_(std::move(name)) {
  const std::string rate = std::to_string(kRateHz);
  const std::string period = std::to_string(kPeriodFrames);
  // Made before the fork: the child only execs.
  std::vector<std::string> environment = {"JACK_NO_AUDIO_RESERVATION=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  // These pointers lead into the strings of environment, so nothing may be added to it from here
  // on.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {"jackd", "-n",         name_.c_str(), "-d",           "dummy",
                        "-r",    rate.c_str(), "-p",          period.c_str(), nullptr};
  pid_ = fork();
  if (pid_ < 0) {
    error_ = "cannot fork for jackd";
    return;
  }
  if (pid_ == 0) {
    // The server goes with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvpe("jackd", const_cast<char* const*>(argv), envp.data());
    // Reached only if the exec fails. _exit skips the exit handlers and buffered output copied
    // from the test process.
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (!server_answers(name_)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so its number must not be signalled later by stop().
      pid_ = -1;
      error_ = "jackd -n " + name_ + " -d dummy exited at once (is jackd2 installed?)";
      return;
    }
    if (std::chrono::steady_clock::now() >= until) {
      error_ = "jackd -n " + name_ + " did not answer";
      stop();
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

JackServer::~JackServer() { stop(); }

void JackServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!exited(pid_, kStopLimit)) {
    kill(pid_, SIGKILL);
    exited(pid_, kStopLimit);
  }
  pid_ = -1;
}

}  // namespace ports_test
