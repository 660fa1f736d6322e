#include "sonvel/terminal_keys.hpp"

#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#endif

namespace sonvel_tool {

std::vector<Key> decode_keys(const std::string& bytes, std::string* rest) {
  std::vector<Key> keys;
  rest->clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ' ') keys.push_back(Key::PauseResume);
    if (c == '+' || c == '=') keys.push_back(Key::TempoUp);
    if (c == '-' || c == '_') keys.push_back(Key::TempoDown);
    if (c == 'n' || c == 'N') keys.push_back(Key::Next);
    if (c == 'p' || c == 'P') keys.push_back(Key::Previous);
    if (c == 'q' || c == 'Q') keys.push_back(Key::Quit);
    if (c != '\x1b') continue;
    if (bytes.size() - i < 3) {
      *rest = bytes.substr(i);
      break;
    }
    if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') continue;
    switch (bytes[i + 2]) {
      case 'A':
        keys.push_back(Key::VolumeUp);
        break;
      case 'B':
        keys.push_back(Key::VolumeDown);
        break;
      case 'C':
        keys.push_back(Key::PanRight);
        break;
      case 'D':
        keys.push_back(Key::PanLeft);
        break;
      default:
        break;
    }
    i += 2;
  }
  return keys;
}

#if defined(_WIN32)

struct TerminalKeys::Saved {};
TerminalKeys::TerminalKeys() = default;
TerminalKeys::~TerminalKeys() = default;

std::vector<Key> TerminalKeys::wait(int timeoutMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  return {};
}

#else

namespace {

// The signals that end a process by default: those a tool does not already
// turn into an orderly stop (tools::InterruptWatch), a broken pipe where
// nothing watches for one, an alarm, a crash.
constexpr int kEnding[] = {SIGABRT, SIGALRM, SIGBUS,  SIGFPE,  SIGILL,  SIGPIPE, SIGSEGV,
                           SIGSYS,  SIGTRAP, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr std::size_t kEndingCount = sizeof kEnding / sizeof kEnding[0];

// What a signal handler needs, kept where it can reach it without a lock.
termios savedMode{};
std::atomic<bool> modeChanged{false};
struct sigaction before[kEndingCount];
bool handled[kEndingCount];
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void give_terminal_back(int signal) {
  if (modeChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  // The signal then does what it did before: blocked while this handler
  // runs, it is delivered again on the way out of it.
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    if (kEnding[i] == signal) sigaction(signal, &before[i], nullptr);
  }
  raise(signal);
}

void watch_ending_signals() {
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    handled[i] = false;
    // A signal that something else handles, or that is ignored, is left to it.
    if (sigaction(kEnding[i], nullptr, &before[i]) != 0 || before[i].sa_handler != SIG_DFL ||
        (before[i].sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction handler {};
    handler.sa_handler = give_terminal_back;
    sigemptyset(&handler.sa_mask);
    handled[i] = sigaction(kEnding[i], &handler, nullptr) == 0;
  }
}

void unwatch_ending_signals() {
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    if (handled[i]) sigaction(kEnding[i], &before[i], nullptr);
    handled[i] = false;
  }
}

}  // namespace

struct TerminalKeys::Saved {
  termios mode{};
};

TerminalKeys::TerminalKeys() {
  if (isatty(STDIN_FILENO) == 0) return;
  auto saved = std::make_unique<Saved>();
  if (tcgetattr(STDIN_FILENO, &saved->mode) != 0) return;
  termios keys = saved->mode;
  // Each key at once and unechoed; signals (Ctrl-C) as before.
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  savedMode = saved->mode;
  watch_ending_signals();
  modeChanged.store(true);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) {
    modeChanged.store(false);
    unwatch_ending_signals();
    return;
  }
  saved_ = std::move(saved);
  active_ = true;
}

TerminalKeys::~TerminalKeys() {
  if (saved_ == nullptr) return;
  unwatch_ending_signals();
  if (modeChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->mode);
}

std::vector<Key> TerminalKeys::wait(int timeoutMs) {
  if (!active_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return {};
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, timeoutMs) <= 0) return {};
  char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got <= 0) return {};
  std::string text = pending_ + std::string(bytes, static_cast<std::size_t>(got));
  return decode_keys(text, &pending_);
}

#endif

}  // namespace sonvel_tool
