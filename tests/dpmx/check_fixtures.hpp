#pragma once
// Songs, sounds and archives with one fault each, built byte by byte, for the
// check's table test and for the crafted game folder that the command-line
// test and the Windows build's comparison run the tool on.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/sound/wave_bytes.hpp"
#include "tests/support/smf_bytes.hpp"

namespace dpmx_test {

using Bytes = std::vector<std::uint8_t>;
using sound::test::chunk;
using sound::test::concat;
using sound::test::pcm_format;
using sound::test::riff;
using sound::test::sized;

using smf_bytes::put_be;
using smf_bytes::put_le;
using smf_bytes::smf;
using smf_bytes::track;

// C4 for a quarter note on channel 1, then the end of the track.
inline Bytes one_note() {
  return track({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
}

// One track, 96 ticks a quarter note: 500 ms of C4.
inline Bytes a_song() { return smf(0, 96, {one_note()}); }

// A fmt chunk's body of any tag, with its block alignment worked out.
inline Bytes format_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                         std::uint16_t bits) {
  Bytes bytes = pcm_format(channels, rate, bits);
  bytes[0] = static_cast<std::uint8_t>(tag);
  bytes[1] = static_cast<std::uint8_t>(tag >> 8);
  return bytes;
}

// A WAVE file of `frames` frames in the format given.
inline Bytes a_sound(std::uint16_t channels = 1, std::uint32_t rate = 22050,
                     std::uint16_t bits = 16, std::uint32_t frames = 100, std::uint16_t tag = 1) {
  const std::size_t bytes = std::size_t{frames} * channels * bits / 8;
  return riff({chunk("fmt ", format_body(tag, channels, rate, bits)), chunk("data", sized(bytes))});
}

// An archive entry as it is stored: the name's bytes as given (24 of them
// leave no terminator), and the offset and size the directory says unless
// given otherwise.
struct RawEntry {
  std::string name;
  Bytes bytes = {};
  std::optional<std::int32_t> offset = std::nullopt;
  std::optional<std::int32_t> size = std::nullopt;
};

// The header, the directory and the data back to back; `count` stands in for
// the header's entry count when a test lies about it.
inline Bytes raw_archive(const std::vector<RawEntry>& entries,
                         std::optional<std::int32_t> count = std::nullopt) {
  const auto entryCount = static_cast<std::uint32_t>(entries.size());
  Bytes bytes = {'D', 'P', 'M', 'X'};
  put_le(bytes, 16 + 32 * entryCount, 4);
  put_le(bytes, static_cast<std::uint32_t>(count.value_or(static_cast<std::int32_t>(entryCount))),
         4);
  put_le(bytes, 0, 4);
  Bytes data;
  for (const RawEntry& entry : entries) {
    Bytes name(entry.name.begin(), entry.name.end());
    name.resize(24, 0);
    bytes.insert(bytes.end(), name.begin(), name.end());
    put_le(
        bytes,
        static_cast<std::uint32_t>(entry.offset.value_or(static_cast<std::int32_t>(data.size()))),
        4);
    put_le(bytes,
           static_cast<std::uint32_t>(
               entry.size.value_or(static_cast<std::int32_t>(entry.bytes.size()))),
           4);
    data.insert(data.end(), entry.bytes.begin(), entry.bytes.end());
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// The bytes with the header's track count set to `tracks`, whatever follows.
inline Bytes claiming_tracks(Bytes song, std::uint16_t tracks) {
  song[10] = static_cast<std::uint8_t>(tracks >> 8);
  song[11] = static_cast<std::uint8_t>(tracks);
  return song;
}

inline Bytes first_bytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

using Files = std::vector<std::pair<std::string, Bytes>>;

// A game's folder with an archive, game.dpmx, and loose files beside it,
// holding between them one of each problem the check finds, and a fine song
// and sound.
inline Files crafted_game() {
  const Bytes sound = a_sound();
  const Files loose = {
      {"fine.mid", a_song()},
      {"fine.wav", sound},
      {"Shadowed.wav", sound},
      {"boom.wav", sound},
      {"missing_track.mid", claiming_tracks(smf(1, 96, {one_note()}), 2)},
      {"not_midi.mid", riff({chunk("data", sized(4))})},
      {"format0_two.mid", smf(0, 96, {one_note(), one_note()})},
      {"cut_track.mid",
       claiming_tracks(
           concat({smf(0, 96, {}), {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0x00, 0x90, 0x3C}}), 1)},
      {"bad_event.mid", smf(0, 96, {track({0x00, 0x90, 0x3C})})},
      {"smpte.mid", smf(0, 0xE728, {one_note()})},
      {"format2.mid", smf(2, 96, {one_note(), one_note()})},
      {"no_status.mid",
       smf(1, 96,
           {one_note(), track({0x00, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})})},
      {"no_note.mid", smf(0, 96, {track({0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00})})},
      {"no_division.mid", smf(0, 0, {one_note()})},
      {"deep.wav", a_sound(2, 44100, 24)},
      {"float.wav", a_sound(2, 44100, 32, 100, 3)},
      {"six.wav", a_sound(6, 48000)},
      {"tiny.wav", a_sound(1, 22050, 8, 2)},
      {"not_wave.wav", {'h', 'e', 'l', 'l', 'o'}},
      {"short_data.wav",
       riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", sized(200), 400)})},
      {"fmt14.wav",
       riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 14)), chunk("data", sized(200))})},
  };
  const Bytes archive = raw_archive({
      {"song.mid", a_song()},
      {"Upper.wav", sound},
      {"twice.wav", sound},
      {"twice.wav", a_sound(1, 11025)},
      {"a_name_of_24_characters!", sound},
      {"empty.mid", {}},
      {"shadowed.wav", sound},
      {"boom.wav", {}},
      {"overlap.wav", sound, 10},
      {"past_end.wav", sound, std::nullopt, 100000},
  });
  Files files = loose;
  files.push_back({"game.dpmx", archive});
  return files;
}

}  // namespace dpmx_test
