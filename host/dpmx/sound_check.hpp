#pragma once
// A sound checked as a script would load it: PELVAR's own _ds_init@16 and
// _ds_load@16 on the simulated sound device give the result and whether the
// slot is filled; the device itself, asked again with the format changed,
// says what it would take instead.

#include <cstdint>

#include "dpmx/check_report.hpp"
#include "dpmx/song_check.hpp"

namespace dpmx_check {

struct SoundOutcome {
  std::int32_t result = 0;
  bool slotEmpty = true;
};

// What _ds_load@16 gives for the request on a fresh plug-in.
SoundOutcome sound_result(const Request& request);

// Loads the sound and adds every problem to `item`, with its result.
void check_sound(const Request& request, const Limits& limits, Item& item);

}  // namespace dpmx_check
