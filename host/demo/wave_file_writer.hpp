#pragma once
// Writes RIFF WAVE files of 16-bit PCM: the 12-byte header, a 16-byte "fmt "
// chunk, any extra chunks, and the "data" chunk, each padded to an even size.

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct ExtraChunk {
  std::string id;  // four characters
  std::vector<std::uint8_t> body;
};

// samples holds frames of `channels` interleaved values.
std::vector<std::uint8_t> write_wave_file(const std::vector<std::int16_t>& samples,
                                          std::uint16_t channels, std::uint32_t sampleRate,
                                          const std::vector<ExtraChunk>& extraChunks = {});

}  // namespace demo
