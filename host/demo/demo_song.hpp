#pragma once
// The demo's music: twelve bars in C, about 22 seconds, as a format-1 MIDI file
// with a conductor track and four instrument tracks.

#include <cstdint>
#include <vector>

namespace demo {

std::vector<std::uint8_t> compose_demo_song();

}  // namespace demo
