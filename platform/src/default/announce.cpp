/*
 * Prints the platform's messages as lines on stderr. Warnings are always printed; set_quiet
 * silences only plain information, through one atomic flag shared by all threads.
 */
#include "platform/announce.hpp"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<bool> quietHost{false};

}  // namespace

void set_quiet(bool quiet) { quietHost.store(quiet); }

bool quiet() { return quietHost.load(); }

void inform(const std::string& line) {
  if (!quiet()) warn(line);
}

void warn(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void announce(const std::string& line, bool warning) {
  if (warning) {
    warn(line);
  } else {
    inform(line);
  }
}

}  // namespace platform
