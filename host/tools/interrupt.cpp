/*
 * Turns termination signals into a flag that a tool's own loop can poll. Constructing an
 * InterruptWatch clears the flag and installs the handler; the flag is shared by the whole
 * process, so keep one watch at a time.
 */
#include "tools/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace tools {
namespace {

// Must be lock-free to be usable from a signal handler.
std::atomic<int> raised{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal) {
  // The swap succeeds only while raised is still 0, so a later signal cannot replace the first.
  int none = 0;
  raised.compare_exchange_strong(none, signal);
}

// 128 + the signal is how a shell reports a program that a signal ended.
constexpr int kSignalExitBase = 128;

}  // namespace

InterruptWatch::InterruptWatch() {
  signals_ = {SIGINT, SIGTERM};
  // Windows has none of these.
#if defined(SIGPIPE)
  signals_.push_back(SIGPIPE);
#endif
#if defined(SIGHUP)
  signals_.push_back(SIGHUP);
#endif
#if defined(SIGQUIT)
  signals_.push_back(SIGQUIT);
#endif
  // Cleared before the handlers go in; the other order could erase a signal that had just arrived.
  raised.store(0);
  for (const int signal : signals_) std::signal(signal, on_interrupt);
}

InterruptWatch::~InterruptWatch() {
  for (const int signal : signals_) std::signal(signal, SIG_DFL);
}

bool InterruptWatch::interrupted() const { return raised.load() != 0; }

int InterruptWatch::signal_number() const { return raised.load(); }

// SIGINT, number 2, gives 130. Meaningful only once interrupted() is true.
int InterruptWatch::exit_status() const { return kSignalExitBase + raised.load(); }

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#if defined(SIGPIPE)
    case SIGPIPE:
      return "SIGPIPE";
#endif
#if defined(SIGHUP)
    case SIGHUP:
      return "SIGHUP";
#endif
#if defined(SIGQUIT)
    case SIGQUIT:
      return "SIGQUIT";
#endif
    default:
      return "a signal";
  }
}

}  // namespace tools
