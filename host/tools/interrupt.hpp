#pragma once
// Ctrl-C, a polite kill, a hang-up, Ctrl-\ or a reader of the output that
// went away (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) while a tool plays or
// renders: the handler only notes the signal, and the tool's own loop stops the sound or the file
// as it would at the end, so every note is switched off and every file finished before it exits
// with 128 + the signal, as a shell reports it.

#include <vector>

namespace tools {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const;
  // The first signal that came, 0 for none.
  int signal_number() const;
  // 128 + that signal.
  int exit_status() const;

 private:
  std::vector<int> signals_;
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGPIPE", or "a signal" for another.
const char* signal_name(int signal);

}  // namespace tools
