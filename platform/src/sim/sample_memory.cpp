#include "sim/sample_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer every buffer comes from the heap, where each access
// is checked against the buffer's bounds.
#if defined(__SANITIZE_ADDRESS__)
#define SAMPLE_MEMORY_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAMPLE_MEMORY_HEAP_ONLY 1
#endif
#endif
#if defined(__linux__) && !defined(SAMPLE_MEMORY_HEAP_ONLY)
#define SAMPLE_MEMORY_MAPPED 1
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#endif

namespace platform::sim {

namespace {

SampleMemory::Block from_heap(std::size_t bytes) {
  auto* memory = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (memory == nullptr) return {};
  return {memory, bytes};
}

#if defined(SAMPLE_MEMORY_MAPPED)
bool is_mapped(const SampleMemory::Block& block) {
  return block.length >= SampleMemory::kLargeBytes;
}

SampleMemory::Block map_fresh(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes > SIZE_MAX - page) return {};
  const std::size_t length = (bytes + page - 1) & ~(page - 1);
  void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return {};
  return {static_cast<std::uint8_t*>(at), length};
}

// An address-space limit counts a kept mapping, and so does the commit limit
// of strict overcommit, resident pages or not.
bool mapped_memory_is_limited() {
  static const bool strictOvercommit = [] {
    std::ifstream mode("/proc/sys/vm/overcommit_memory");
    int value = 0;
    return (mode >> value) && value == 2;
  }();
  rlimit addressSpace{};
  if (getrlimit(RLIMIT_AS, &addressSpace) != 0) return true;
  return addressSpace.rlim_cur != RLIM_INFINITY || strictOvercommit;
}

// A kernel without lazy freeing is asked to drop the pages at once instead.
bool may_take_back(const SampleMemory::Block& block) {
  if (madvise(block.bytes, block.length, MADV_FREE) == 0) return true;
  return madvise(block.bytes, block.length, MADV_DONTNEED) == 0;
}
#endif

}  // namespace

SampleMemory::~SampleMemory() { drop(); }

SampleMemory::Block SampleMemory::take(std::size_t bytes) {
#if defined(SAMPLE_MEMORY_MAPPED)
  if (bytes >= kLargeBytes) {
    if (kept_.length >= bytes && kept_.length / 2 <= bytes) {
      const Block reused = kept_;
      kept_ = {};
      // Pages the system took back read as zero, the others as the samples
      // they held.
      std::memset(reused.bytes, 0, bytes);
      return reused;
    }
    drop();
    return map_fresh(bytes);
  }
#endif
  return from_heap(bytes);
}

void SampleMemory::give_back(Block block) {
  if (block.bytes == nullptr) return;
#if defined(SAMPLE_MEMORY_MAPPED)
  if (is_mapped(block)) {
    if (mapped_memory_is_limited() || !may_take_back(block)) {
      munmap(block.bytes, block.length);
      return;
    }
    drop();
    kept_ = block;
    return;
  }
#endif
  std::free(block.bytes);
}

bool SampleMemory::keeps_large_blocks() {
#if defined(SAMPLE_MEMORY_MAPPED)
  return true;
#else
  return false;
#endif
}

void SampleMemory::drop() {
#if defined(SAMPLE_MEMORY_MAPPED)
  if (kept_.bytes != nullptr) munmap(kept_.bytes, kept_.length);
#endif
  kept_ = {};
}

}  // namespace platform::sim
