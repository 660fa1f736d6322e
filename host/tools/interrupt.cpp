#include "tools/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace tools {
namespace {

#if defined(_WIN32)
constexpr int kWatched[] = {SIGINT, SIGTERM};
#else
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

std::atomic<int> raised{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal) {
  int none = 0;
  raised.compare_exchange_strong(none, signal);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  raised.store(0);
  for (const int signal : kWatched) std::signal(signal, on_interrupt);
}

InterruptWatch::~InterruptWatch() {
  for (const int signal : kWatched) std::signal(signal, SIG_DFL);
}

bool InterruptWatch::interrupted() const { return raised.load() != 0; }

int InterruptWatch::signal_number() const { return raised.load(); }

int InterruptWatch::exit_code() const { return 128 + raised.load(); }

}  // namespace tools
