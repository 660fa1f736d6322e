#pragma once
// Small files for the tools to chew on, written byte by byte.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/smf_bytes.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {

using smf_bytes::put_be;
using smf_bytes::put_le;
using smf_bytes::smf;
using smf_bytes::track;

// 96 ticks a quarter at 120 bpm: 500 ms a quarter. Channel 1 plays C4 for a
// quarter with program 5 set first; channel 10 hits a drum a quarter later.
inline Bytes two_note_song() {
  return smf(1, 96,
             {track({0x00, 0xC0, 0x04, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF,
                     0x2F, 0x00}),
              track({0x60, 0x99, 0x24, 0x70, 0x60, 0x89, 0x24, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
}

// A note, then a rest longer than any limit (0x0FFFFFFF ticks at 120 bpm and
// one tick a quarter), then its note off.
inline Bytes endless_song() {
  return smf(0, 1, {track({0x00, 0x90, 0x3C, 0x40, 0x8F, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00})});
}

// PCM WAVE of `frames` frames, every byte `fill`.
inline Bytes wave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint32_t frames, std::uint8_t fill = 0x80) {
  const std::uint32_t blockAlign = channels * bits / 8u;
  const std::uint32_t dataBytes = frames * blockAlign;
  Bytes bytes = {'R', 'I', 'F', 'F'};
  put_le(bytes, 36 + dataBytes, 4);
  for (const char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
    bytes.push_back(static_cast<std::uint8_t>(c));
  put_le(bytes, 16, 4);
  put_le(bytes, 1, 2);
  put_le(bytes, channels, 2);
  put_le(bytes, rate, 4);
  put_le(bytes, rate * blockAlign, 4);
  put_le(bytes, blockAlign, 2);
  put_le(bytes, bits, 2);
  for (const char c : {'d', 'a', 't', 'a'}) bytes.push_back(static_cast<std::uint8_t>(c));
  put_le(bytes, dataBytes, 4);
  bytes.insert(bytes.end(), dataBytes, fill);
  return bytes;
}

// A mono 8-bit 8000 Hz sound of 16 samples.
inline Bytes tiny_wave() { return wave(1, 8000, 8, 16); }

}  // namespace tools_test
