#pragma once
// Format-1 files of 16 tracks that look like real songs: notes under running
// status, controllers (volume, pan, sustain, modulation), pitch bends,
// program changes, and in the first track a few tempo changes and sysex.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

std::vector<std::uint8_t> generate_song(std::size_t targetBytes, std::uint32_t seed);

}  // namespace bench
