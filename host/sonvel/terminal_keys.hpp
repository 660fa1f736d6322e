#pragma once
// The keys `sonvel play` answers on a terminal. The terminal is put in a mode
// that hands over each key at once without echoing it, and given back as it
// was on every way out: the player's own end, and every signal that ends the
// process (Ctrl-C, Ctrl-\ and hang-ups still reach the process as signals).

#include <memory>
#include <string>
#include <vector>

namespace sonvel_tool {

enum class Key {
  PauseResume,
  TempoUp,
  TempoDown,
  VolumeUp,
  VolumeDown,
  PanLeft,
  PanRight,
  Next,
  Previous,
  Quit
};

// The keys in bytes a terminal sent: space, + (or =), -, the arrows as
// ESC [ A..D (or ESC O A..D), n or N, p or P, q or Q. Other bytes are skipped; an escape
// sequence cut at the end is kept in `rest` for the next read.
std::vector<Key> decode_keys(const std::string& bytes, std::string* rest);

class TerminalKeys {
 public:
  // Does nothing when standard input is not a terminal. Only one at a time:
  // the signal handlers that give the terminal back share one saved mode.
  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool active() const { return active_; }
  // The keys pressed within `timeoutMs`; waits the whole time when there are
  // none (or no terminal).
  std::vector<Key> wait(int timeoutMs);

 private:
  bool active_ = false;
  std::string pending_;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace sonvel_tool
