#pragma once
// A SONVEL instance of its own on the simulated platform, its MIDI going to
// the recording device: how the tools, and dpmx check, look at a song without
// playing it aloud.

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"

namespace sonvel_tool {

struct SimSonvel {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel{services};
};

}  // namespace sonvel_tool
