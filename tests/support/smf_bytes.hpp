#pragma once
// Standard MIDI Files written byte by byte, for the tests of the tools that
// read them.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace smf_bytes {

using Bytes = std::vector<std::uint8_t>;

inline void put_be(Bytes& bytes, std::uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

inline void put_le(Bytes& bytes, std::uint32_t value, int count) {
  for (int shift = 0; shift < 8 * count; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// "MTrk", its length, the events as given.
inline Bytes track(std::initializer_list<std::uint8_t> events) {
  Bytes bytes = {'M', 'T', 'r', 'k'};
  put_be(bytes, static_cast<std::uint32_t>(events.size()), 4);
  bytes.insert(bytes.end(), events.begin(), events.end());
  return bytes;
}

// "MThd" with format, the tracks' count and the division, then the tracks.
inline Bytes smf(std::uint16_t format, std::uint16_t division,
                 std::initializer_list<Bytes> tracks) {
  Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  put_be(bytes, format, 2);
  put_be(bytes, static_cast<std::uint32_t>(tracks.size()), 2);
  put_be(bytes, division, 2);
  for (const Bytes& one : tracks) bytes.insert(bytes.end(), one.begin(), one.end());
  return bytes;
}

}  // namespace smf_bytes
