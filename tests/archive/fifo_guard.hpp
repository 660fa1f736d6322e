#pragma once
// A FIFO to hand to a loader in place of a file, and a way to run the load so
// that the test ends even when the load waits in its open for a writer that
// never comes: after a generous while a writer comes and goes, which lets the
// open through, and its reads then end at once. The test asserts whether the
// call came back by itself, and what it gave.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace fifo_guard {

class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  }
  ~Fifo() { ::unlink(path_.c_str()); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

// Runs call on a thread of its own; true when it returned without a writer
// ever opening the FIFO.
template <typename Call>
bool returns_by_itself(const Fifo& fifo, Call call) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    call();
    done.set_value();
  });
  const bool byItself = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int writer = ::open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  runner.join();
  return byItself;
}

}  // namespace fifo_guard
