#include "memory/large_block.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_process.hpp"

#if defined(__linux__)
#include "tests/support/process_memory.hpp"
#endif

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using memory::Block;
using memory::kLargeBlockBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The kept blocks are the process's; every test starts without any.
class LargeBlocks : public testing::Test {
 protected:
  void SetUp() override {
    memory::drop_kept_blocks();
    if (!memory::blocks_are_mapped()) GTEST_SKIP() << "every block comes from the heap here";
  }
  void TearDown() override { memory::drop_kept_blocks(); }
};

TEST(Block, HoldsWhatWasAskedForAndCanBeWrittenWhole) {
  for (const std::size_t bytes :
       {std::size_t{0}, std::size_t{1}, kLargeBlockBytes - 1, kLargeBlockBytes, 3 * kMiB + 5}) {
    Block block(bytes);
    ASSERT_TRUE(block) << bytes;
    EXPECT_GE(block.size(), bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % alignof(std::max_align_t), 0u);
    std::memset(block.get(), 0x5A, block.size());
    void* where = block.get();
    Block moved = std::move(block);
    EXPECT_FALSE(block);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_EQ(moved.get(), where);
    if (bytes != 0) {
      EXPECT_EQ(static_cast<unsigned char*>(moved.get())[bytes - 1], 0x5A);
    }
  }
  memory::drop_kept_blocks();
}

TEST(Block, CountsTheLargestRequestEvenWhenItCannotBeHad) {
  memory::reset_largest_request();
  { Block small(100); }
  { Block large(5 * kMiB); }
  { Block small(200); }
  EXPECT_EQ(memory::largest_request(), 5 * kMiB);
  {
    Block impossible(SIZE_MAX - 10);
    EXPECT_FALSE(impossible);
    EXPECT_EQ(impossible.size(), 0u);
  }
  EXPECT_EQ(memory::largest_request(), SIZE_MAX - 10);
  memory::reset_largest_request();
  EXPECT_EQ(memory::largest_request(), 0u);
  memory::drop_kept_blocks();
}

TEST_F(LargeBlocks, AGivenBackBlockServesTheNextOneItHolds) {
  void* first = nullptr;
  {
    Block block(8 * kMiB);
    first = block.get();
    static_cast<char*>(first)[8 * kMiB - 1] = 7;
  }
  EXPECT_EQ(memory::kept_blocks(), 1u);
  EXPECT_EQ(memory::kept_bytes(), 8 * kMiB);
  {
    // Smaller, but not less than half: the kept mapping serves it, whole.
    Block again(5 * kMiB);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(again.size(), 8 * kMiB);
    EXPECT_EQ(memory::kept_blocks(), 0u);
  }
  {
    // Less than half of it, or more than it holds: a mapping of its own.
    Block quarter(2 * kMiB);
    EXPECT_NE(quarter.get(), first);
    Block larger(9 * kMiB);
    EXPECT_NE(larger.get(), first);
    EXPECT_EQ(memory::kept_blocks(), 1u);
  }
  EXPECT_EQ(memory::kept_blocks(), 3u);
}

TEST_F(LargeBlocks, TheSmallestThatHoldsItIsTaken) {
  std::vector<void*> where;
  {
    Block six(6 * kMiB);
    Block four(4 * kMiB);
    Block five(5 * kMiB);
    where = {six.get(), four.get(), five.get()};
  }
  Block wanted(4 * kMiB - 100);
  EXPECT_EQ(wanted.get(), where[1]);
  Block next(4 * kMiB);
  EXPECT_EQ(next.get(), where[2]);
}

TEST_F(LargeBlocks, SmallBlocksAreNeverKept) {
  { Block small(kLargeBlockBytes - 1); }
  EXPECT_EQ(memory::kept_blocks(), 0u);
}

TEST_F(LargeBlocks, KeepingIsBoundedAndTheOldestGoFirst) {
  std::vector<void*> where;
  {
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < memory::kKeptBlocks + 2; ++i) {
      blocks.emplace_back(kLargeBlockBytes + i * 4096);
      where.push_back(blocks.back().get());
    }
    // Given back in order, first to last.
    for (Block& block : blocks) block = Block();
  }
  EXPECT_EQ(memory::kept_blocks(), memory::kKeptBlocks);
  // The first two went back to the system; the last ones are kept.
  Block newest(kLargeBlockBytes + (memory::kKeptBlocks + 1) * 4096);
  EXPECT_EQ(newest.get(), where.back());
  Block oldestKept(kLargeBlockBytes + 2 * 4096);
  EXPECT_EQ(oldestKept.get(), where[2]);

  // More than may be kept at all: it goes straight back to the system.
  const std::size_t keptBefore = memory::kept_blocks();
  { Block huge(memory::kKeptBytes + kLargeBlockBytes); }
  EXPECT_EQ(memory::kept_blocks(), keptBefore);
  memory::drop_kept_blocks();
  EXPECT_EQ(memory::kept_blocks(), 0u);
  EXPECT_EQ(memory::kept_bytes(), 0u);
}

#if defined(__linux__)
using process_memory::held_bytes;

TEST_F(LargeBlocks, OnlyABlockWrittenWholeComesWithItsPages) {
  const std::uint64_t before = held_bytes();
  Block asNeeded(32 * kMiB);
  EXPECT_LT(held_bytes() - before, 4 * kMiB);
  Block whole(32 * kMiB, Block::Written::whole);
  EXPECT_GE(held_bytes() - before, 32 * kMiB);
  // A kept block is reused as it is, whichever way it is asked for.
  { Block kept = std::move(whole); }
  ASSERT_EQ(memory::kept_blocks(), 1u);
  Block reused(24 * kMiB, Block::Written::whole);
  EXPECT_EQ(memory::kept_blocks(), 0u);
  EXPECT_GE(reused.size(), 24 * kMiB);
}

TEST_F(LargeBlocks, AKeptBlocksPagesAreTheSystemsToTakeBack) {
  const std::uint64_t before = held_bytes();
  {
    Block block(64 * kMiB);
    std::memset(block.get(), 0x5A, block.size());
    EXPECT_GE(held_bytes() - before, 64 * kMiB);
  }
  ASSERT_EQ(memory::kept_blocks(), 1u);
  EXPECT_LT(held_bytes() - before, 8 * kMiB);
  // Reused, it is written as before.
  Block again(64 * kMiB);
  std::memset(again.get(), 0x3C, again.size());
  EXPECT_EQ(static_cast<unsigned char*>(again.get())[64 * kMiB - 1], 0x3C);
}

TEST_F(LargeBlocks, KeptBlocksGiveWayToABlockTheAddressSpaceHasNoRoomFor) {
  if (test_process::under_sanitizer()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  // Room for 80 MiB: a kept block of 64 MiB, more than twice what the next
  // one asks for and so no use to it, leaves too little for that one.
  const int code = process_memory::exit_code_under_address_limit(80 * kMiB, [] {
    { Block kept(64 * kMiB); }
    if (memory::kept_blocks() != 1) return 12;
    Block wanted(24 * kMiB);
    if (!wanted) return 13;
    std::memset(wanted.get(), 1, wanted.size());
    return memory::kept_blocks() == 0 ? 0 : 14;
  });
  EXPECT_EQ(code, 0) << "13: the block was refused";
}
#endif

}  // namespace
