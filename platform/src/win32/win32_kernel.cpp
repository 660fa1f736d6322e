/*
 * Gives callers a Kernel whose overrides pass their arguments straight to lower-case free
 * functions and hand the results back unchanged. The object holds no state of its own, and
 * make_kernel gives the caller sole ownership of it.
 */
#include "platform/win32_platform.hpp"

// With the system's headers, so after ours.
#include "kernel_calls.hpp"

namespace platform::win32 {

namespace {

class SystemKernel final : public Kernel {
 public:
  void Sleep(DWORD milliseconds) override { sleep(milliseconds); }
  DWORD GetTickCount() override { return tick_count(); }
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override { return global_alloc(flags, bytes); }
  void* GlobalLock(HGLOBAL block) override { return global_lock(block); }
  BOOL GlobalUnlock(HGLOBAL block) override { return global_unlock(block); }
  HGLOBAL GlobalFree(HGLOBAL block) override { return global_free(block); }
};

}  // namespace

std::unique_ptr<Kernel> make_kernel() { return std::make_unique<SystemKernel>(); }

}  // namespace platform::win32
