/*
 * Sleeps, counts ticks and hands out global memory blocks. GlobalAlloc puts a header before the
 * caller's bytes, and the lock, unlock and free calls go through header_of to reach it. The handle
 * is not the data pointer: GlobalLock gives that.
 */
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "real/real_platform.hpp"

namespace platform::real {

namespace {

// Marks a live block, so that a handle that is not one is refused rather than
// written through.
constexpr std::uint32_t kLiveMagic = 0x474D454Du;
constexpr std::uint32_t kFreedMagic = 0x66726565u;

// The alignment makes the header's size a multiple of it too, so the bytes after it suit any
// ordinary type.
struct alignas(std::max_align_t) BlockHeader {
  std::uint32_t magic;
  std::atomic<unsigned> locks;
  SIZE_T bytes;
};

BlockHeader* header_of(HGLOBAL block) {
  auto* header = reinterpret_cast<BlockHeader*>(block);
  return header != nullptr && header->magic == kLiveMagic ? header : nullptr;
}

}  // namespace

void RealKernel::Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec wanted{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts nanosleep short and leaves the unslept time here, so the loop sleeps only the
  // rest.
  timespec left{};
  while (nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

// Wraps to 0 after 2^32 ms, about 49.7 days.
DWORD RealKernel::GetTickCount() { return static_cast<DWORD>(MonotonicClock::now_ns() / 1000000u); }

HGLOBAL RealKernel::GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Keeps the sum below from wrapping to a small allocation.
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  const std::size_t total = sizeof(BlockHeader) + bytes;
  void* memory = (flags & GMEM_ZEROINIT) ? std::calloc(1, total) : std::malloc(total);
  if (memory == nullptr) return nullptr;
  auto* header = new (memory) BlockHeader{kLiveMagic, {0}, bytes};
  return reinterpret_cast<HGLOBAL>(header);
}

void* RealKernel::GlobalLock(HGLOBAL block) {
  BlockHeader* header = header_of(block);
  if (header == nullptr) return nullptr;
  header->locks.fetch_add(1, std::memory_order_relaxed);
  return header + 1;
}

BOOL RealKernel::GlobalUnlock(HGLOBAL block) {
  BlockHeader* header = header_of(block);
  if (header == nullptr) return 0;
  // Two locks give 1 (still locked), then 0; at zero the count stays put instead of wrapping.
  unsigned locks = header->locks.load(std::memory_order_relaxed);
  while (locks != 0 &&
         !header->locks.compare_exchange_weak(locks, locks - 1, std::memory_order_relaxed)) {
  }
  return locks > 1 ? 1 : 0;
}

HGLOBAL RealKernel::GlobalFree(HGLOBAL block) {
  BlockHeader* header = header_of(block);
  if (header == nullptr) return block;
  header->magic = kFreedMagic;
  header->~BlockHeader();
  std::free(header);
  return nullptr;
}

}  // namespace platform::real
