#pragma once
// The simulated device's sample memory: zeroed, so that a fresh buffer reads
// as silence, and first touched by whoever writes the samples. A load into a
// slot releases the slot's buffer and then makes one of about its size, and
// on the virtual machines this runs on a fresh page costs about 2.5 us on its
// first touch (a 50 MB buffer: some 32 ms), so the memory of a large buffer
// released last is kept for the next one it holds. Its pages are the system's
// to take back while it waits. Nothing is kept where the system counts
// mapped memory against a limit: the plug-in makes the file's image between
// the release and the next buffer, and a kept mapping could stand in its way.

#include <cstddef>
#include <cstdint>

namespace platform::sim {

class SampleMemory {
 public:
  // From this size on a buffer's memory is a mapping of its own, and kept
  // when it is given back; smaller ones come from the heap.
  static constexpr std::size_t kLargeBytes = std::size_t{2} << 20;

  struct Block {
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;  // what the memory holds, at least what was asked for
  };

  SampleMemory() = default;
  SampleMemory(const SampleMemory&) = delete;
  SampleMemory& operator=(const SampleMemory&) = delete;
  ~SampleMemory();

  // `bytes` zeroed bytes: the kept block when it holds them without being
  // more than twice as large, else fresh memory, the kept block given back
  // first. Empty when none can be had.
  Block take(std::size_t bytes);
  // What take gave, back.
  void give_back(Block block);

  // The bytes of the block kept now; 0 without one.
  std::size_t kept_bytes() const { return kept_.length; }
  // Whether large blocks are mapped and kept in this build; without, all of
  // them come from the heap.
  static bool keeps_large_blocks();

 private:
  void drop();

  Block kept_;
};

}  // namespace platform::sim
