#include "jack/cycle_placement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "jack/message_ring.hpp"

namespace {

using platform::ports::MessageRing;
using platform::ports::place_in_cycle;

TEST(CyclePlacement, AMessagePlaysTwoPeriodsAfterItsSendFrame) {
  constexpr std::uint32_t kFrames = 256;
  constexpr std::uint32_t kLatency = 512;
  constexpr std::uint32_t kCycle = 10000;  // it plays what was sent in [9488, 9744)
  struct Case {
    std::uint32_t stamp;
    std::uint32_t cycleStart;
    std::uint32_t earliest;
    std::optional<std::uint32_t> offset;
  };
  const Case cases[] = {
      {9488, kCycle, 0, 0},
      {9588, kCycle, 0, 100},
      {9743, kCycle, 0, 255},
      // Sent later: a later cycle takes it.
      {9744, kCycle, 0, std::nullopt},
      {10000, kCycle, 0, std::nullopt},
      // A sender held up past a whole period: first frame, never dropped.
      {9487, kCycle, 0, 0},
      {4000, kCycle, 0, 0},
      // Never before the message taken before it.
      {9538, kCycle, 80, 80},
      {9644, kCycle, 80, 156},
      // The frame clock wraps at 2^32.
      {0xFFFFFE70u, 100, 0, 12},
      {0xFFFFFF63u, 100, 0, 255},
      {0xFFFFFF64u, 100, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stamp " + std::to_string(c.stamp) + " in the cycle at " +
                 std::to_string(c.cycleStart));
    EXPECT_EQ(place_in_cycle(c.stamp, c.cycleStart, kFrames, kLatency, c.earliest), c.offset);
  }
}

std::vector<std::uint8_t> message_of(std::uint32_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return bytes;
}

std::vector<std::uint8_t> take(MessageRing& ring, MessageRing::Front* front) {
  if (!ring.front(front)) return {};
  std::vector<std::uint8_t> bytes(front->length);
  ring.copy_front(bytes.data());
  ring.pop();
  return bytes;
}

// 64 bytes of store: lengths that are not multiples of 8 land the bytes
// across the end again and again.
TEST(MessageRing, MessagesComeOutWholeAndInOrderAcrossTheEnd) {
  MessageRing ring(64);
  std::uint32_t sent = 0;
  std::uint32_t taken = 0;
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t length = 1 + static_cast<std::uint32_t>(round) % 21;
    ASSERT_TRUE(
        ring.push(1000 + sent, message_of(length, static_cast<std::uint8_t>(sent)).data(), length))
        << "round " << round;
    ++sent;
    // Keep up to two in the ring, so reads and writes interleave.
    while (sent - taken > 1) {
      MessageRing::Front front{};
      const std::vector<std::uint8_t> bytes = take(ring, &front);
      const std::uint32_t expectedLength = 1 + taken % 21;
      ASSERT_EQ(front.stamp, 1000 + taken);
      ASSERT_EQ(bytes, message_of(expectedLength, static_cast<std::uint8_t>(taken)));
      ++taken;
    }
  }
}

TEST(MessageRing, AMessageWithoutRoomIsRefusedAndNothingElseIsHurt) {
  MessageRing ring(64);
  const std::vector<std::uint8_t> twenty = message_of(20, 1);
  ASSERT_TRUE(ring.push(1, twenty.data(), 20));  // 8 + 24 bytes
  ASSERT_TRUE(ring.push(2, twenty.data(), 20));  // the ring is full
  EXPECT_FALSE(ring.push(3, twenty.data(), 1));
  MessageRing::Front front{};
  EXPECT_EQ(take(ring, &front), twenty);
  EXPECT_EQ(front.stamp, 1u);
  EXPECT_TRUE(ring.push(3, twenty.data(), 20));
  EXPECT_EQ(take(ring, &front), twenty);
  EXPECT_EQ(front.stamp, 2u);
  EXPECT_EQ(take(ring, &front), twenty);
  EXPECT_EQ(front.stamp, 3u);
  EXPECT_FALSE(ring.front(&front));
  // Longer than the whole store less its header: never.
  const std::vector<std::uint8_t> tooLong = message_of(57, 0);
  EXPECT_FALSE(ring.push(4, tooLong.data(), 57));
  EXPECT_TRUE(ring.push(4, tooLong.data(), 56));
  // Discarded, the ring is empty and whole again.
  ring.discard();
  EXPECT_FALSE(ring.front(&front));
  EXPECT_TRUE(ring.drained());
  ASSERT_TRUE(ring.push(5, twenty.data(), 20));
  EXPECT_EQ(take(ring, &front), twenty);
  EXPECT_EQ(front.stamp, 5u);
}

// One sender, one taker, as the sink and JACK's process thread; the judge is
// ThreadSanitizer, and every message must come out whole and in order.
TEST(MessageRingThreads, ASenderAndATakerOnTwoThreads) {
  constexpr std::uint32_t kMessages = 20000;
  MessageRing ring(1024);
  std::thread sender([&] {
    for (std::uint32_t i = 0; i < kMessages;) {
      const std::uint32_t length = 1 + i % 40;
      if (ring.push(i, message_of(length, static_cast<std::uint8_t>(i)).data(), length)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::uint32_t taken = 0;
  bool allWhole = true;
  while (taken < kMessages) {
    MessageRing::Front front{};
    if (!ring.front(&front)) {
      std::this_thread::yield();
      continue;
    }
    std::vector<std::uint8_t> bytes(front.length);
    ring.copy_front(bytes.data());
    ring.pop();
    allWhole = allWhole && front.stamp == taken &&
               bytes == message_of(1 + taken % 40, static_cast<std::uint8_t>(taken));
    ++taken;
  }
  sender.join();
  EXPECT_TRUE(allWhole);
}

}  // namespace
