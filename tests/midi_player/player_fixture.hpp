#pragma once
// A fresh simulated platform, song table and player for every test.

#include <gtest/gtest.h>

#include "midi/player.hpp"
#include "platform/sim_platform.hpp"
#include "player_test_support.hpp"
#include "sonvel_pelvar/sonvel.h"

namespace player_test {

class PlayerTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(sim.contract_violations().empty()); }

  // Init, then Play of song 1 with the loop flag and resolution; gives the
  // time at which Play returned (the due time of the first record) and clears
  // the MIDI record.
  std::uint64_t init_and_play(std::int32_t loop = 0, std::int32_t resolution = 1) {
    EXPECT_EQ(init_then_load(player, songs), SONVEL_INIT_OPENED);
    EXPECT_EQ(player.play(1, loop, resolution), 0);
    sim.clear_midi_log();
    return sim.now_ms();
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> shorts() const {
    return shorts_since(sim.midi_log(), 0);
  }

  platform::sim::SimPlatform sim;
  TestSongs songs;
  midi::Player player{sim.services(), songs};
};

}  // namespace player_test
