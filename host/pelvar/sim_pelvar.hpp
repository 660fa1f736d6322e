#pragma once
// A PELVAR instance of its own on the simulated platform, over the simulated
// sound device: how the tools look at a sound without playing it aloud.

#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"

namespace pelvar_tool {

struct SimPelvar {
  platform::sim::SimPlatform sim;
  sound::Pelvar pelvar{sim.services()};
};

}  // namespace pelvar_tool
