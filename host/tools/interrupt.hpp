#pragma once
// Ctrl-C (and a polite kill, a hang-up or Ctrl-\) while a tool plays: the
// handler only notes the signal, and the tool's own loop stops the sound as
// it would at the end, so every note is switched off before it exits with
// 128 + the signal's number, as shells report a death by that signal.

namespace tools {

class InterruptWatch {
 public:
  // Watches SIGINT, SIGTERM, SIGHUP and SIGQUIT (Windows has the first two).
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const;
  // The first signal that came; 0 while none has.
  int signal_number() const;
  // 128 + signal_number(): 130 after Ctrl-C, 143 after SIGTERM.
  int exit_code() const;
};

}  // namespace tools
