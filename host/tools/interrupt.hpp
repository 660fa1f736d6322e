#pragma once
// Ctrl-C (and a polite kill) while a tool plays: the handler only raises a
// flag, and the tool's own loop stops the sound as it would at the end, so
// every note is switched off before it exits with kExitInterrupted.

namespace tools {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const;
};

}  // namespace tools
