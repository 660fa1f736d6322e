#pragma once
// What a picture of a song needs from the meta events that the plug-in's
// loader drops: the time signatures and the song's name. Read straight from
// the file, a piece at a time, so a song of any size costs a buffer; the
// events the clock plays stay the plug-in's own.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sonvel_tool {

struct TimeSignature {
  std::uint64_t tick = 0;  // from the song's start
  unsigned numerator = 4;
  unsigned denominator = 4;  // a power of two

  bool operator==(const TimeSignature&) const = default;
};

struct SongMeta {
  // The first track's first name (sequence or track name), as printable text.
  std::string title;
  // In tick order; a later track's signature at the same tick comes later.
  std::vector<TimeSignature> signatures;
};

// Reads `length` bytes of `file` from `offset` on as a Standard MIDI File. A
// file it cannot walk to the end gives what it found before that; a time
// signature whose numerator is 0 or whose note is shorter than a 64th is
// left out.
SongMeta read_song_meta(std::FILE* file, std::uint64_t offset, std::uint64_t length);

}  // namespace sonvel_tool
