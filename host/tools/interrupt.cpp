#include "tools/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace tools {
namespace {

std::atomic<bool> raised{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) { raised.store(true); }

}  // namespace

InterruptWatch::InterruptWatch() {
  raised.store(false);
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
}

InterruptWatch::~InterruptWatch() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

bool InterruptWatch::interrupted() const { return raised.load(); }

}  // namespace tools
