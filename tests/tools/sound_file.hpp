#pragma once
// What the tests read back of the sound files the tools write: the file's
// frames as the sound file library reads them, and its bytes.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/tool_run.hpp"

namespace tools_test {

struct SoundFile {
  bool opened = false;
  std::int64_t frames = 0;      // as the header says
  std::int64_t framesRead = 0;  // as the file holds
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> samples;
  float peak() const {
    float peak = 0;
    for (const float sample : samples) peak = std::fmax(peak, std::fabs(sample));
    return peak;
  }
};

inline SoundFile read_sound(const std::string& path) {
  SoundFile sound;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return sound;
  sound.opened = true;
  sound.frames = info.frames;
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.format = info.format;
  sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sound.framesRead = sf_readf_float(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t u32le(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

}  // namespace tools_test
