/*
 * Runs midi::OutputDevice against a simulated platform that logs MIDI calls with their times,
 * counts handles and global blocks, and fails a chosen call on request. The tests go from opening
 * and closing, through failures at individual steps, to reset and exclusive messages. Results are
 * judged by return code and by what the platform still holds, because a correct code can hide a
 * leaked handle or block. Time is simulated, so waits are compared to the exact millisecond.
 */
#include "midi/output_device.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sim_platform.hpp"
#include "player_test_support.hpp"

namespace {

using platform::sim::Call;
using platform::sim::MidiRecord;
using Kind = platform::sim::MidiRecord::Kind;

class OutputDeviceTest : public ::testing::Test {
 protected:
  // Runs after each test body, while the platform and the device both still exist.
  void TearDown() override { EXPECT_TRUE(sim.contract_violations().empty()); }

  // Must stay declared before the device, which is built from its services and is destroyed before
  // it.
  platform::sim::SimPlatform sim;
  midi::OutputDevice device{sim.midi(), sim.kernel()};
};

TEST_F(OutputDeviceTest, OpenPreparesTheOneExclusiveBuffer) {
  ASSERT_EQ(device.device_open(), 0);
  EXPECT_EQ(device.deviceOpen, 1);
  EXPECT_EQ(device.exclusiveHeader.dwBufferLength, 64512u);
  EXPECT_EQ(device.exclusiveHeader.dwUser, 4649u);
  EXPECT_EQ(device.exclusiveHeader.dwOffset, 0u);
  EXPECT_NE(device.exclusiveHeader.lpData, nullptr);
  EXPECT_EQ(sim.open_midi_handles(), 1u);
  EXPECT_EQ(sim.live_global_blocks(), 1u);
  EXPECT_EQ(sim.locked_global_blocks(), 1u);
  // Exactly two records: opening sends no message and does no reset.
  ASSERT_EQ(sim.midi_log().size(), 2u);
  EXPECT_EQ(sim.midi_log()[0].kind, Kind::Open);
  EXPECT_EQ(sim.midi_log()[1].kind, Kind::Prepare);

  EXPECT_EQ(device.device_close(), 0);
  EXPECT_EQ(device.deviceOpen, 0);
  EXPECT_EQ(sim.open_midi_handles(), 0u);
  EXPECT_EQ(sim.live_global_blocks(), 0u);
}

TEST_F(OutputDeviceTest, EachFailedOpenStepHasItsCodeAndLeavesNothingBehind) {
  struct Case {
    Call call;
    std::int32_t result;
  };
  // A failed step must undo the earlier ones. GlobalLock, for instance, fails when a block already
  // exists, yet the block count must return to 0.
  for (const Case& c : {Case{Call::midiOutOpen, -1}, Case{Call::GlobalAlloc, -2},
                        Case{Call::GlobalLock, -3}, Case{Call::midiOutPrepareHeader, -4}}) {
    SCOPED_TRACE(platform::sim::call_name(c.call));
    sim.faults().fail_nth(c.call, 1);
    EXPECT_EQ(device.device_open(), c.result);
    EXPECT_EQ(device.deviceOpen, 0);
    EXPECT_EQ(sim.open_midi_handles(), 0u);
    EXPECT_EQ(sim.live_global_blocks(), 0u);
    sim.faults().clear();
    // A full open and close after each failure shows that the same object stays usable.
    ASSERT_EQ(device.device_open(), 0);
    ASSERT_EQ(device.device_close(), 0);
  }
}

TEST_F(OutputDeviceTest, ACloseThatFailsFreesTheBufferAndTheNextOpeningClosesTheHandle) {
  struct Case {
    Call call;
    std::int32_t result;
  };
  // A refused unprepare leaves the device unclosed; a refused close leaves it open too.
  for (const Case& c : {Case{Call::midiOutUnprepareHeader, -5}, Case{Call::midiOutClose, -6}}) {
    SCOPED_TRACE(platform::sim::call_name(c.call));
    ASSERT_EQ(device.device_open(), 0);
    sim.faults().fail_nth(c.call, 1);
    EXPECT_EQ(device.device_close(), c.result);
    // This flag says whether the device can be used, not whether a handle remains: here it is 0
    // while one handle is still open.
    EXPECT_EQ(device.deviceOpen, 0);
    EXPECT_EQ(sim.live_global_blocks(), 0u);
    EXPECT_EQ(sim.open_midi_handles(), 1u);
    // The next opening closes the handle left open, so it is not lost.
    ASSERT_EQ(device.device_open(), 0);
    EXPECT_EQ(sim.open_midi_handles(), 1u);
    EXPECT_EQ(device.device_close(), 0);
    EXPECT_EQ(sim.open_midi_handles(), 0u);
  }
}

TEST_F(OutputDeviceTest, ResetSendsItsFiveGroupsEachFollowedBy25Ms) {
  ASSERT_EQ(device.device_open(), 0);
  for (int channel = 0; channel < 16; ++channel) {
    // Volume 7 and pan 3 differ from the 100 and 64 expected at the end, so the last loop proves
    // that the reset restored them.
    device.set_channel_volume(channel, 7);
    device.set_channel_pan(channel, 3);
  }
  sim.advance(1000);
  sim.clear_midi_log();
  const std::uint64_t start = sim.now_ms();
  device.device_reset();
  // Five waits of 25 ms make 125. The last message goes out at start + 100, so the wait after it
  // is included.
  EXPECT_EQ(sim.now_ms(), start + 125);

  const auto& log = sim.midi_log();
  ASSERT_EQ(log.size(), 1u + 16 + 16 + 3);
  EXPECT_EQ(log[0].kind, Kind::Reset);
  EXPECT_EQ(log[0].timeMs, start);
  for (std::uint32_t channel = 0; channel < 16; ++channel) {
    const MidiRecord& off = log[1 + channel];
    EXPECT_EQ(off.kind, Kind::Short);
    // The low byte is the status and the next one the controller: 0x78B3 is controller 0x78, all
    // sound off, with value 0 on channel 3.
    EXPECT_EQ(off.message, 0x78B0u + channel);
    EXPECT_EQ(off.timeMs, start);
    const MidiRecord& controllers = log[17 + channel];
    EXPECT_EQ(controllers.message, 0x79B0u + channel);
    EXPECT_EQ(controllers.timeMs, start + 25);
  }
  const std::vector<std::vector<std::uint8_t>> exclusive = {
      {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
      {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
      {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}};
  // The order of the list matters, since the index gives the time: 50, 75 and 100 ms after the
  // start.
  for (std::size_t i = 0; i < exclusive.size(); ++i) {
    const MidiRecord& message = log[33 + i];
    EXPECT_EQ(message.kind, Kind::Long);
    EXPECT_EQ(message.bytes, exclusive[i]);
    EXPECT_EQ(message.timeMs, start + 50 + 25 * i);
  }
  for (int channel = 0; channel < 16; ++channel) {
    EXPECT_EQ(device.channel_volume(channel), 100);
    EXPECT_EQ(device.channel_pan(channel), 64);
  }
}

TEST_F(OutputDeviceTest, ExclusiveMessagesReuseTheBufferWithTheirOwnLength) {
  ASSERT_EQ(device.device_open(), 0);
  const std::uint8_t first[] = {0xF0, 0x01, 0x02, 0xF7};
  const std::uint8_t second[] = {0xF0, 0x05, 0xF7};
  device.device_send_exclusive(first, sizeof first);
  char* const buffer = device.exclusiveHeader.lpData;
  device.device_send_exclusive(second, sizeof second);
  EXPECT_EQ(device.exclusiveHeader.lpData, buffer);
  // The length must shrink with the message. With 4 kept from the first one, the buffer would go
  // out as F0 05 F7 F7, ending in a stale byte.
  EXPECT_EQ(device.exclusiveHeader.dwBufferLength, 3u);
  const auto& log = sim.midi_log();
  ASSERT_EQ(log.back().kind, Kind::Long);
  EXPECT_EQ(log.back().bytes, (std::vector<std::uint8_t>{0xF0, 0x05, 0xF7}));
  EXPECT_EQ(log[log.size() - 2].bytes, (std::vector<std::uint8_t>{0xF0, 0x01, 0x02, 0xF7}));
}

}  // namespace
