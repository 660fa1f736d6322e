#pragma once
// A WAVE image as a person reads it: every chunk in it, the format in words,
// and why the plug-in would make no buffer of it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.hpp"
#include "sound/wave_loader.hpp"

namespace pelvar_tool {

struct ChunkSeen {
  std::string id;  // printable: other bytes as \xNN
  std::uint64_t offset = 0;
  std::uint32_t declaredBytes = 0;
  std::uint64_t presentBytes = 0;  // what the image holds of the body
};

struct WaveReport {
  bool riffWave = false;  // "RIFF" size "WAVE"
  std::uint32_t riffBytes = 0;
  std::vector<ChunkSeen> chunks;
  bool taken = false;  // the loader found its fmt and data chunks
  sound::WaveChunks found;
  platform::WAVEFORMATEX format{};  // the format's first 16 bytes, when found
};

WaveReport examine_wave(std::span<const std::uint8_t> image);

// Why the plug-in makes no buffer of a readable image: "not a RIFF WAVE
// file", "no data chunk", "the device takes no 24-bit sound"...; empty when
// it would.
std::string wave_problem(const WaveReport& report);

// "16-bit PCM, stereo, 44100 Hz".
std::string format_in_words(const platform::WAVEFORMATEX& format);

}  // namespace pelvar_tool
