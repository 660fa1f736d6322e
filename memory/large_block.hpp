#pragma once
// Memory for the large arrays of a load: a song's event list and the
// decoder's scratch, a sound's file image. A load of tens of megabytes spends
// much of its time in the page faults of fresh memory, one per 4 KiB on its
// first touch. So a large block is mapped on its own, and when it is given
// back, its mapping is kept for the next large block that fits in it: a load
// after a load then writes into pages that are already there. A kept block's
// pages are the system's to take back whenever it needs them, and the kept
// blocks give up their address space before a block is refused for want of
// it. Small blocks, and every block where the system has no such mappings,
// come from the heap.

#include <cstddef>
#include <utility>

namespace memory {

// From this size on a block is mapped on its own.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;
// At most this many given-back blocks, and this many bytes of them, are kept
// for reuse; the oldest go back to the system first.
inline constexpr std::size_t kKeptBlocks = 4;
inline constexpr std::size_t kKeptBytes = std::size_t{1} << 30;

// One block of at least the bytes asked for, aligned for any type, of
// unspecified contents; owned. Empty when the memory cannot be had, and after
// a move.
class Block {
 public:
  // How much of a block its owner writes: all of it (a fresh mapped block then
  // comes with its pages already in place, which costs less than a fault per
  // page, and a 32-bit build has each page of a heap block written once
  // before its owner starts), or as far as it needs (only the pages touched
  // are ever there).
  enum class Written { asNeeded, whole };

  Block() = default;
  explicit Block(std::size_t bytes, Written written = Written::asNeeded);
  Block(Block&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = std::exchange(other.bytes_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { release(); }

  void* get() const { return bytes_; }
  // What the block holds, at least what was asked for.
  std::size_t size() const { return size_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  void release() noexcept;

  void* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// The largest block asked for since the last reset_largest_request(), in
// bytes, whether or not it could be had: what lets a caller that sizes a block
// by what a file says be held to what it can read.
std::size_t largest_request();
void reset_largest_request();

// Whether large blocks are mapped and kept in this build; without, every
// block comes from the heap and none is kept.
bool blocks_are_mapped();

// How many given-back blocks are kept for reuse now, and their bytes.
std::size_t kept_blocks();
std::size_t kept_bytes();
// Gives every kept block back to the system, address space and all: before an
// allocation that is not one of these blocks, so that the kept ones cannot
// make it fail.
void drop_kept_blocks();

}  // namespace memory
