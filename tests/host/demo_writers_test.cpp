// The demo's file writers, byte for byte on tiny inputs.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "demo/midi_file_writer.hpp"
#include "demo/wave_file_writer.hpp"

namespace demo {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MidiFileWriter, SortsDeltasAndDropsRepeatedStatusBytes) {
  MidiTrack track;
  track.note(0, 200, 0, 0x3C, 0x40);  // ends at 200, where the next begins
  track.note(200, 40000, 0, 0x3E, 0x50);
  track.controller(100, 0, 7, 90);
  const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0};
  const Bytes events = {
      0x00, 0x90, 0x3C, 0x40,        // note on
      0x64, 0xB0, 0x07, 0x5A,        // controller 7 at 100
      0x64, 0x90, 0x3C, 0x00,        // the first note's end comes before the next note
      0x00, 0x3E, 0x50,              // running status
      0x82, 0xB8, 0x40, 0x3E, 0x00,  // 40000 ticks later, a three-byte delta
      0x00, 0xFF, 0x2F, 0x00,        // end of track
  };
  Bytes expected = header;
  expected.insert(expected.end(),
                  {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(events.size())});
  expected.insert(expected.end(), events.begin(), events.end());
  EXPECT_EQ(write_midi_file({track}, 480, true), expected);
}

TEST(MidiFileWriter, MetaEventsBreakRunningStatus) {
  MidiTrack track;
  track.program(0, 2, 5);
  track.tempo(0, 500000);
  track.program(0, 2, 6);
  const Bytes file = write_midi_file({track}, 96, true);
  const Bytes body(file.begin() + 22, file.end());
  EXPECT_EQ(body, (Bytes{0x00, 0xC2, 0x05, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC2,
                         0x06, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(WaveFileWriter, WritesFormatExtraChunksWithPadAndData) {
  const Bytes file = write_wave_file({1, -2, 3, -4}, 2, 22050, {{"LIST", {'a', 'b', 'c'}}});
  // clang-format off
  const Bytes expected = {
      'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 16, 0, 0, 0,
      1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 0x01, 0, 4, 0, 16, 0,
      'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0,  // odd size: one pad byte
      'd', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 0xFE, 0xFF, 3, 0, 0xFC, 0xFF,
  };
  // clang-format on
  EXPECT_EQ(file, expected);
}

TEST(WaveFileWriter, RefusesSamplesThatAreNoWholeFrames) {
  EXPECT_THROW(write_wave_file({1, 2, 3}, 2, 44100), std::runtime_error);
  EXPECT_THROW(write_wave_file({1}, 1, 44100, {{"LONGID", {}}}), std::runtime_error);
}

}  // namespace
}  // namespace demo
