#include "sim/sample_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/test_process.hpp"

#if defined(__linux__)
#include <cstdlib>

#include "tests/support/process_memory.hpp"
#endif

namespace {

using platform::sim::SampleMemory;

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool all_zero(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

class LargeSampleMemory : public testing::Test {
 protected:
  void SetUp() override {
    if (!SampleMemory::keeps_large_blocks()) GTEST_SKIP() << "every block comes from the heap here";
  }
  SampleMemory memory;
};

TEST(SampleMemory, EveryBlockReadsAsSilenceWhateverItHeldBefore) {
  SampleMemory memory;
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, SampleMemory::kLargeBytes - 1,
                                  SampleMemory::kLargeBytes, 6 * kMiB + 3, 5 * kMiB}) {
    SampleMemory::Block block = memory.take(bytes);
    ASSERT_NE(block.bytes, nullptr) << bytes;
    EXPECT_GE(block.length, bytes);
    EXPECT_TRUE(all_zero(block.bytes, bytes)) << bytes;
    std::memset(block.bytes, 0x5A, bytes);
    memory.give_back(block);
  }
}

TEST_F(LargeSampleMemory, TheBlockGivenBackLastServesTheNextOneItHolds) {
  SampleMemory::Block first = memory.take(8 * kMiB);
  memory.give_back(first);
  EXPECT_EQ(memory.kept_bytes(), 8 * kMiB);
  // Smaller, but not less than half: the kept block, whole.
  SampleMemory::Block again = memory.take(5 * kMiB);
  EXPECT_EQ(again.bytes, first.bytes);
  EXPECT_EQ(again.length, 8 * kMiB);
  EXPECT_EQ(memory.kept_bytes(), 0u);
  memory.give_back(again);

  // Less than half of it, or more than it holds: fresh memory, and the kept
  // block goes back to the system.
  SampleMemory::Block quarter = memory.take(2 * kMiB);
  EXPECT_NE(quarter.bytes, first.bytes);
  EXPECT_EQ(memory.kept_bytes(), 0u);
  memory.give_back(quarter);
  SampleMemory::Block larger = memory.take(3 * kMiB);
  EXPECT_EQ(memory.kept_bytes(), 0u);
  memory.give_back(larger);
  // Only the last one given back is kept.
  EXPECT_EQ(memory.kept_bytes(), larger.length);

  SampleMemory::Block small = memory.take(SampleMemory::kLargeBytes - 1);
  memory.give_back(small);
  EXPECT_EQ(memory.kept_bytes(), larger.length) << "small blocks are never kept";
}

#if defined(__linux__)
TEST_F(LargeSampleMemory, AKeptBlocksPagesAreTheSystemsToTakeBack) {
  const std::uint64_t before = process_memory::held_bytes();
  SampleMemory::Block block = memory.take(64 * kMiB);
  std::memset(block.bytes, 0x5A, block.length);
  EXPECT_GE(process_memory::held_bytes() - before, 64 * kMiB);
  memory.give_back(block);
  ASSERT_EQ(memory.kept_bytes(), 64 * kMiB);
  EXPECT_LT(process_memory::held_bytes() - before, 8 * kMiB);
}

TEST_F(LargeSampleMemory, NothingIsKeptUnderAnAddressSpaceLimit) {
  if (test_process::under_sanitizer()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  // Room for 100 MiB: a kept block of 64 MiB would leave too little for the
  // file image that the plug-in asks for before its next buffer.
  const int code = process_memory::exit_code_under_address_limit(100 * kMiB, [] {
    SampleMemory limited;
    SampleMemory::Block block = limited.take(64 * kMiB);
    if (block.bytes == nullptr) return 12;
    limited.give_back(block);
    if (limited.kept_bytes() != 0) return 13;
    void* image = std::malloc(64 * kMiB);
    return image != nullptr ? 0 : 14;
  });
  EXPECT_EQ(code, 0) << "13: a block was kept; 14: it stood in the way";
}
#endif

}  // namespace
