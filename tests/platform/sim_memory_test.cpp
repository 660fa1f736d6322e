/*
 * Checks the simulated global memory by allocating, locking, unlocking and freeing blocks through
 * the kernel interface, then comparing the platform's counts of live and locked blocks and its
 * list of violations. Misuse gets a failure value or a recorded violation, so the tests can go on
 * after it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim_platform.hpp"

namespace {

using namespace platform;

TEST(SimGlobalMemory, CountsLiveAndLockedBlocks) {
  sim::SimPlatform sim;
  Kernel& kernel = sim.kernel();
  HGLOBAL a = kernel.GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 64512);
  HGLOBAL b = kernel.GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(sim.live_global_blocks(), 2u);
  EXPECT_EQ(sim.locked_global_blocks(), 0u);

  auto* bytes = static_cast<std::uint8_t*>(kernel.GlobalLock(a));
  ASSERT_NE(bytes, nullptr);
  std::memset(bytes, 0x11, 64512);
  EXPECT_EQ(kernel.GlobalLock(a), bytes) << "the same memory at every lock";
  // Counts blocks, not locks: a is locked twice here and still counts once, until the second
  // unlock.
  EXPECT_EQ(sim.locked_global_blocks(), 1u);
  EXPECT_NE(kernel.GlobalUnlock(a), 0) << "still locked once";
  EXPECT_EQ(kernel.GlobalUnlock(a), 0) << "the last lock gone";
  EXPECT_EQ(sim.locked_global_blocks(), 0u);

  const auto* zeroed = static_cast<const std::uint8_t*>(kernel.GlobalLock(b));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(zeroed[i], 0) << i;

  // A locked block is freed all the same.
  EXPECT_EQ(kernel.GlobalFree(b), nullptr);
  EXPECT_EQ(sim.live_global_blocks(), 1u);
  EXPECT_EQ(sim.locked_global_blocks(), 0u);
  EXPECT_EQ(kernel.GlobalFree(a), nullptr);
  EXPECT_EQ(sim.live_global_blocks(), 0u);
  EXPECT_TRUE(sim.contract_violations().empty());
}

TEST(SimGlobalMemory, DoubleFreeAndStrayUnlockAreViolations) {
  sim::SimPlatform sim;
  Kernel& kernel = sim.kernel();
  HGLOBAL block = kernel.GlobalAlloc(GMEM_MOVEABLE, 8);
  // The return value is 0 for a stray unlock as for the last proper one, so only the recorded
  // violation shows the mistake.
  EXPECT_EQ(kernel.GlobalUnlock(block), 0);
  EXPECT_EQ(kernel.GlobalFree(block), nullptr);
  EXPECT_EQ(kernel.GlobalFree(block), block) << "a second free fails, giving the block back";
  EXPECT_EQ(kernel.GlobalLock(block), nullptr) << "no memory behind a freed block";
  // In order: the stray unlock, the second free and the lock of a freed block, so entry 1 is the
  // second free.
  ASSERT_EQ(sim.contract_violations().size(), 3u);
  EXPECT_NE(sim.contract_violations()[1].find("already freed"), std::string::npos);
}

}  // namespace
