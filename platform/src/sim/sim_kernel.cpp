/*
 * Runs the kernel calls on virtual time and keeps global memory as a table of blocks keyed by
 * made-up handles. Each memory call first asks the fault plan, then takes the mutex; all but
 * GlobalAlloc then look their handle up through find, which notes misuse in the list that
 * contract_violations copies out. Freed blocks stay in the table without their bytes, so a stale
 * handle is told from one never given out.
 */
#include "sim/sim_kernel.hpp"

#include <cstdio>

namespace platform::sim {

namespace {
// Memory not asked to be zeroed holds a pattern, so a caller that relies on
// fresh memory being zero shows itself.
constexpr std::uint8_t kUninitialised = 0xA5;
}  // namespace

SimKernel::SimKernel(SimTime& time, FaultPlan& faults) : time_(time), faults_(faults) {}

SimKernel::~SimKernel() = default;

void SimKernel::Sleep(DWORD milliseconds) {
  // A zero sleep runs the next timer instead of advancing the clock by 0 ms.
  if (milliseconds == 0) {
    time_.run_next_timer();
  } else {
    time_.advance(milliseconds);
  }
}

// The cast keeps the low 32 bits, so the count wraps to 0 at 4294967296 ms, about 49.7 days.
DWORD SimKernel::GetTickCount() { return static_cast<DWORD>(time_.now_ms()); }

// The caller must hold mutex_, since this reads blocks_ and may append to violations_.
SimKernel::Block* SimKernel::find(HGLOBAL block, const char* call) {
  const auto found = blocks_.find(reinterpret_cast<std::uintptr_t>(block));
  char text[128];
  if (found == blocks_.end()) {
    std::snprintf(text, sizeof text, "%s: unknown block %#zx", call,
                  static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(block)));
    violations_.emplace_back(text);
    return nullptr;
  }
  if (found->second.freed) {
    std::snprintf(text, sizeof text, "%s: block %#zx already freed", call,
                  static_cast<std::size_t>(found->first));
    violations_.emplace_back(text);
    return nullptr;
  }
  return &found->second;
}

HGLOBAL SimKernel::GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (faults_.should_fail(Call::GlobalAlloc)) return nullptr;
  std::lock_guard lock(mutex_);
  const std::uintptr_t handle = nextHandle_;
  nextHandle_ += 0x10;
  Block block;
  // A request for 0 bytes gets 1, because data() of an empty vector may be null, which GlobalLock
  // also returns on failure.
  block.bytes.assign(bytes == 0 ? 1 : bytes, (flags & GMEM_ZEROINIT) ? 0 : kUninitialised);
  blocks_.emplace(handle, std::move(block));
  return reinterpret_cast<HGLOBAL>(handle);
}

void* SimKernel::GlobalLock(HGLOBAL block) {
  if (faults_.should_fail(Call::GlobalLock)) return nullptr;
  std::lock_guard lock(mutex_);
  Block* found = find(block, "GlobalLock");
  if (found == nullptr) return nullptr;
  ++found->locks;
  return found->bytes.data();
}

// A result of 0 is ambiguous: it means a planned fault, a bad handle, a block that was not locked,
// or the last lock gone.
BOOL SimKernel::GlobalUnlock(HGLOBAL block) {
  if (faults_.should_fail(Call::GlobalUnlock)) return 0;
  std::lock_guard lock(mutex_);
  Block* found = find(block, "GlobalUnlock");
  if (found == nullptr) return 0;
  if (found->locks == 0) {
    violations_.emplace_back("GlobalUnlock: block not locked");
    return 0;
  }
  // Non-zero while the block stays locked, 0 once its last lock is gone.
  --found->locks;
  return found->locks > 0 ? 1 : 0;
}

HGLOBAL SimKernel::GlobalFree(HGLOBAL block) {
  if (faults_.should_fail(Call::GlobalFree)) return block;
  std::lock_guard lock(mutex_);
  Block* found = find(block, "GlobalFree");
  if (found == nullptr) return block;
  // A locked block is freed all the same; its handle is kept as a tombstone so
  // that a second free is recognised.
  found->freed = true;
  found->locks = 0;
  found->bytes.clear();
  // clear() alone keeps the capacity; this asks for the memory back. Pointers from GlobalLock are
  // invalid from here on.
  found->bytes.shrink_to_fit();
  return nullptr;
}

std::size_t SimKernel::live_blocks() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : blocks_) count += entry.second.freed ? 0 : 1;
  return count;
}

std::size_t SimKernel::locked_blocks() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : blocks_) count += (!entry.second.freed && entry.second.locks) ? 1 : 0;
  return count;
}

std::vector<std::string> SimKernel::contract_violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

}  // namespace platform::sim
