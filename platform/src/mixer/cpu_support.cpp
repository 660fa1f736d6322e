/*
 * Tells whether the processor has AVX2, asked once and kept; false on builds other than x86-64.
 */
#include "mixer/kernel_support.hpp"

namespace platform::mixer {

bool has_avx2() {
#if defined(__x86_64__)
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported;
#else
  return false;
#endif
}

}  // namespace platform::mixer
