#pragma once
// A WAVE image as a person reads it: every chunk in it, the format in words,
// and why the plug-in would make no buffer of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.hpp"
#include "sound/wave_loader.hpp"
#include "tools/file_origin.hpp"

namespace pelvar_tool {

// The most of a file the tools look at again: the plug-in reads a WAVE
// image whole, and a 32-bit process holds no more.
inline constexpr std::uint64_t kMaxImageBytes = 1ull << 31;

struct ChunkSeen {
  std::string id;  // tools::printable
  std::uint64_t offset = 0;
  std::uint32_t declaredBytes = 0;
  std::uint64_t presentBytes = 0;  // what the file holds of the body
};

struct WaveReport {
  std::uint64_t fileBytes = 0;
  bool riffWave = false;  // "RIFF" size "WAVE"
  std::uint32_t riffBytes = 0;
  bool taken = false;  // the loader found its fmt and data chunks
  sound::WaveChunks found;
  platform::WAVEFORMATEX format{};  // the format's first 16 bytes, when found
  // The loader refused the file at its first fmt chunk, which holds this few bytes.
  std::optional<std::uint64_t> shortFormatBytes;
};

// Up to `count` bytes of the file from `offset` into `into`; how many there were.
using ReadBytes = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t count)>;

// Every chunk the file holds a header of, in order, past the RIFF size too (a
// file whose size field is wrong still shows what is in it), with the report
// as far as it goes: its RIFF header is known by the first chunk.
using ChunkSeenBy = std::function<void(const WaveReport& sofar, const ChunkSeen& chunk)>;

// Walks the file's chunks as the plug-in's loader does, reading only their
// headers and the format's first bytes, so that a file of any size costs a
// few bytes of memory.
WaveReport examine_wave(std::uint64_t fileBytes, const ReadBytes& read,
                        const ChunkSeenBy& seen = {});
// The same for an image in memory.
WaveReport examine_wave(std::span<const std::uint8_t> image, const ChunkSeenBy& seen = {});
// The same for the file where the plug-in read it, at most maxBytes of it;
// false with *problem set when it cannot be read.
bool examine_origin(const tools::FileOrigin& origin, std::uint64_t maxBytes, WaveReport& report,
                    std::string* problem, const ChunkSeenBy& seen = {});

// Why the plug-in makes no buffer of a readable image: "not a RIFF WAVE
// file", "no data chunk", "the device takes no 24-bit sound"...; empty when
// it would.
std::string wave_problem(const WaveReport& report);

// "16-bit signed PCM, stereo, 44100 Hz".
std::string format_in_words(const platform::WAVEFORMATEX& format);
// "mono", "stereo", "6 channels".
std::string channels_in_words(unsigned channels);

}  // namespace pelvar_tool
