#pragma once
// Small WAVE images for the tests, built from chunks, plus the raw helpers
// that make the broken ones.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sound::test {

using Bytes = std::vector<std::uint8_t>;

inline void put_u32le(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

inline void put_id(Bytes& bytes, const char* id) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(id[i]));
}

// One chunk, with its pad byte when the body is odd. `declaredSize` stands in
// for the body's length when a test lies about it.
inline Bytes chunk(const char* id, const Bytes& body, std::int64_t declaredSize = -1) {
  Bytes bytes;
  put_id(bytes, id);
  put_u32le(bytes, declaredSize < 0 ? static_cast<std::uint32_t>(body.size())
                                    : static_cast<std::uint32_t>(declaredSize));
  bytes.insert(bytes.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

// "RIFF" size "WAVE" and the chunks; the size is the true one unless given.
inline Bytes riff(std::initializer_list<Bytes> chunks, std::int64_t riffSize = -1,
                  const char* id = "RIFF", const char* form = "WAVE") {
  Bytes body;
  for (const Bytes& piece : chunks) body.insert(body.end(), piece.begin(), piece.end());
  Bytes bytes;
  put_id(bytes, id);
  put_u32le(bytes, riffSize < 0 ? static_cast<std::uint32_t>(body.size() + 4)
                                : static_cast<std::uint32_t>(riffSize));
  put_id(bytes, form);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// A PCM format body of 16 bytes.
inline Bytes pcm_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes bytes;
  const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  bytes.push_back(1);
  bytes.push_back(0);
  bytes.push_back(static_cast<std::uint8_t>(channels));
  bytes.push_back(static_cast<std::uint8_t>(channels >> 8));
  put_u32le(bytes, rate);
  put_u32le(bytes, rate * blockAlign);
  bytes.push_back(static_cast<std::uint8_t>(blockAlign));
  bytes.push_back(static_cast<std::uint8_t>(blockAlign >> 8));
  bytes.push_back(static_cast<std::uint8_t>(bits));
  bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  return bytes;
}

inline Bytes sized(std::size_t count, std::uint8_t first = 1) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

}  // namespace sound::test
