// The C entry a host written in any language calls to let time pass.

#include <cstdint>
#include <cstdio>
#include <exception>

#include "platform/default_platform.hpp"
#include "sonvel_pelvar/platform.h"

extern "C" void sonvel_pelvar_platform_wait(std::uint32_t milliseconds) {
  // Nothing may unwind into a C caller.
  try {
    platform::wait(milliseconds);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "platform: wait: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "platform: wait failed\n");
  }
}
