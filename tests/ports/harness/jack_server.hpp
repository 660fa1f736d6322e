#pragma once
// A JACK server of a test's own: jackd with its dummy driver (user space, no
// sound card) under a name no other test uses, stopped when the object goes,
// and killed with the test process if that dies first.

#include <sys/types.h>

#include <string>

namespace ports_test {

// "<purpose>-<process id>": one server per test process.
std::string own_server_name(const std::string& purpose);

class JackServer {
 public:
  static constexpr unsigned kRateHz = 48000;
  // Long periods: on a machine whose CPU is shared, the dummy driver misses
  // deadlines of 5 ms many times a second and those of 21 ms seldom.
  static constexpr unsigned kPeriodFrames = 1024;

  // Waits until a client can reach the server; ok() says whether it came up.
  explicit JackServer(std::string name);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

 private:
  void stop();

  std::string name_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace ports_test
