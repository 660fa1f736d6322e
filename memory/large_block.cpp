#include "memory/large_block.hpp"

#include <atomic>
#include <cstdint>
#include <new>

// The sanitizer builds take every block from the heap, where each access is
// checked against the block's bounds; a mapping of their own would hide an
// overrun inside its last page.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_HEAP_ONLY 1
#endif
#endif
#if defined(__linux__) && !defined(MEMORY_HEAP_ONLY)
#define MEMORY_MAPPED_BLOCKS 1
#endif

#if defined(MEMORY_MAPPED_BLOCKS)
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#endif

namespace memory {
namespace {

std::atomic<std::size_t> largestRequest{0};

void* heap_allocate(std::size_t bytes) noexcept {
  // No object can be larger; some allocators end the process over such a
  // request instead of refusing it.
  if (bytes > static_cast<std::size_t>(PTRDIFF_MAX)) return nullptr;
  return ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
}

// Where a block written whole comes from the heap, its pages come in one
// fault at a time as its owner reaches them, and 32-bit code loses markedly
// more to those interruptions than 64-bit code does (the first load of a
// 64 MB song built for 32-bit x86: about a tenth faster with the pages
// written beforehand; in 64-bit code no faster). There, each page is written
// once when the block is made.
void write_each_page([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
  if constexpr (sizeof(void*) < 8) {
    constexpr std::size_t kPageBytes = 4096;
    auto* const first = static_cast<volatile unsigned char*>(block);
    for (std::size_t at = 0; at < bytes; at += kPageBytes) first[at] = 0;
  }
}

#if defined(MEMORY_MAPPED_BLOCKS)
// Huge pages are not asked for: on the virtual machines this runs on, a
// process's first huge pages cost several times what small pages do, and the
// pages of a kept block are already there whichever size they have.

std::size_t page_bytes() {
  static const std::size_t bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

// A whole number of pages; 0 when the rounding would overflow.
std::size_t mapped_length(std::size_t bytes) {
  const std::size_t page = page_bytes();
  if (bytes > SIZE_MAX - page) return 0;
  return (bytes + page - 1) & ~(page - 1);
}

struct Kept {
  void* block;
  std::size_t length;
};

// A kernel without lazy freeing is asked to drop the pages at once instead;
// the mapping is still kept, and its pages come back zeroed on first touch.
bool may_take_back(Kept block) {
  if (madvise(block.block, block.length, MADV_FREE) == 0) return true;
  return madvise(block.block, block.length, MADV_DONTNEED) == 0;
}

// The blocks given back and kept, oldest first.
class KeptBlocks {
 public:
  // The smallest kept block that holds `length` without being more than
  // twice as large, taken out; null when there is none.
  Kept take(std::size_t length) {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t have = blocks_[i].length;
      if (have >= length && have / 2 <= length && (best == count_ || have < blocks_[best].length)) {
        best = i;
      }
    }
    if (best == count_) return {nullptr, 0};
    const Kept found = blocks_[best];
    remove(best);
    return found;
  }

  // Keeps the block, giving the oldest kept ones back to the system as far
  // as the limits need. Its pages become the system's to take back whenever it
  // needs them; until it does, the next block that reuses them finds them in
  // place, without a fault.
  void keep(Kept block) {
    if (block.length > kKeptBytes || !may_take_back(block)) {
      munmap(block.block, block.length);
      return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    while (count_ == kKeptBlocks || bytes_ + block.length > kKeptBytes) {
      munmap(blocks_[0].block, blocks_[0].length);
      remove(0);
    }
    blocks_[count_++] = block;
    bytes_ += block.length;
  }

  void drop() {
    std::lock_guard<std::mutex> hold(lock_);
    while (count_ != 0) {
      munmap(blocks_[0].block, blocks_[0].length);
      remove(0);
    }
  }

  std::size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }
  std::size_t bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }

 private:
  void remove(std::size_t index) {
    bytes_ -= blocks_[index].length;
    for (std::size_t i = index + 1; i < count_; ++i) blocks_[i - 1] = blocks_[i];
    --count_;
  }

  std::mutex lock_;
  Kept blocks_[kKeptBlocks] = {};
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};

KeptBlocks& kept() {
  // Never destroyed: blocks may be given back while the process exits.
  static KeptBlocks* blocks = new KeptBlocks;
  return *blocks;
}

Kept map_block(std::size_t bytes, Block::Written written) {
  const std::size_t length = mapped_length(bytes);
  if (length == 0) return {nullptr, 0};
  if (const Kept reused = kept().take(length); reused.block != nullptr) return reused;
  // A mapping whose pages cannot all be had now is still made: the pages
  // missing come on first touch, as without the request.
  const int flags =
      MAP_PRIVATE | MAP_ANONYMOUS | (written == Block::Written::whole ? MAP_POPULATE : 0);
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (block == MAP_FAILED && kept().count() != 0) {
    // The kept blocks still hold address space, which a limit on it counts:
    // they give way before the block is refused.
    kept().drop();
    block = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
  }
  if (block == MAP_FAILED) return {nullptr, 0};
  return {block, length};
}
#endif

}  // namespace

Block::Block(std::size_t bytes, Written written) {
  for (std::size_t seen = largestRequest.load(std::memory_order_relaxed);
       bytes > seen &&
       !largestRequest.compare_exchange_weak(seen, bytes, std::memory_order_relaxed);) {
  }
#if defined(MEMORY_MAPPED_BLOCKS)
  if (bytes >= kLargeBlockBytes) {
    const Kept mapped = map_block(bytes, written);
    bytes_ = mapped.block;
    size_ = mapped.length;
    return;
  }
#endif
  bytes_ = heap_allocate(bytes);
  size_ = bytes_ != nullptr ? bytes : 0;
  if (bytes_ != nullptr && written == Written::whole) write_each_page(bytes_, size_);
}

void Block::release() noexcept {
  if (bytes_ == nullptr) return;
#if defined(MEMORY_MAPPED_BLOCKS)
  if (size_ >= kLargeBlockBytes) {
    kept().keep({bytes_, size_});
    bytes_ = nullptr;
    size_ = 0;
    return;
  }
#endif
  ::operator delete(bytes_);
  bytes_ = nullptr;
  size_ = 0;
}

std::size_t largest_request() { return largestRequest.load(std::memory_order_relaxed); }

void reset_largest_request() { largestRequest.store(0, std::memory_order_relaxed); }

bool blocks_are_mapped() {
#if defined(MEMORY_MAPPED_BLOCKS)
  return true;
#else
  return false;
#endif
}

std::size_t kept_blocks() {
#if defined(MEMORY_MAPPED_BLOCKS)
  return kept().count();
#else
  return 0;
#endif
}

std::size_t kept_bytes() {
#if defined(MEMORY_MAPPED_BLOCKS)
  return kept().bytes();
#else
  return 0;
#endif
}

void drop_kept_blocks() {
#if defined(MEMORY_MAPPED_BLOCKS)
  kept().drop();
#endif
}

}  // namespace memory
