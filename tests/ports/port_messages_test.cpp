/*
 * Checks how packed MIDI messages are taken apart into bytes and how they become ALSA sequencer
 * events. The first tests compare the bytes or messages that platform::sinks yields; the later
 * ones feed SeqEncoder and compare the event it fills in. For short messages describe() turns that
 * event into a line of text, so the expected event is a plain string in a table and a mismatch
 * prints both.
 */
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midi_sinks/midi_bytes.hpp"
#include "seq/seq_encoder.hpp"

namespace {

using platform::DWORD;
using platform::ports::SeqEncoder;

TEST(PortMessages, APackedMessageGivesItsOwnBytesOnly) {
  struct Case {
    DWORD message;
    std::vector<std::uint8_t> bytes;
  };
  // The status is the lowest byte and the data bytes follow upwards, so 0x00124AA2 goes out as A2
  // 4A 12. The status also sets the length: C3 and D9 take one data byte, F8 and FE take none.
  const Case cases[] = {
      {0xFF403C90u, {0x90, 0x3C, 0x40}},  // the top byte is never sent
      {0x00007FC3u, {0xC3, 0x7F}},
      {0x00001DD9u, {0xD9, 0x1D}},
      {0x00124AA2u, {0xA2, 0x4A, 0x12}},
      {0x004000E0u, {0xE0, 0x00, 0x40}},
      {0x000701F2u, {0xF2, 0x01, 0x07}},
      {0x000005F3u, {0xF3, 0x05}},
      {0x000033F1u, {0xF1, 0x33}},
      {0x000000F8u, {0xF8}},
      {0x000000FEu, {0xFE}},
      {0x0000403Cu, {0x3C}},  // a lone data byte
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 3> bytes{};
    // Only the first length bytes count; the rest of the array is still zero. Comparing vectors
    // checks the length as well as the values.
    const std::size_t length = platform::sinks::short_message_bytes(c.message, bytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + length), c.bytes)
        << std::hex << c.message;
  }
}

TEST(PortMessages, AResetLetsGoOfTheSustainPedalBeforeAllNotesOffOnEveryChannel) {
  const auto messages = platform::sinks::reset_messages();
  for (DWORD channel = 0; channel < 16; ++channel) {
    // Channel 3 has its pair at 6 and 7: 0x0040B3 is controller 64 at 0, then 0x007BB3 is
    // controller 123 at 0. The other way round, a held pedal could keep notes sounding after the
    // all notes off.
    EXPECT_EQ(messages[2 * channel], 0x0040B0u | channel);
    EXPECT_EQ(messages[2 * channel + 1], 0x007BB0u | channel);
  }
}

std::string type_name(int type) {
  switch (type) {
    case SND_SEQ_EVENT_NOTEON:
      return "noteon";
    case SND_SEQ_EVENT_NOTEOFF:
      return "noteoff";
    case SND_SEQ_EVENT_KEYPRESS:
      return "keypress";
    case SND_SEQ_EVENT_CONTROLLER:
      return "controller";
    case SND_SEQ_EVENT_PGMCHANGE:
      return "pgmchange";
    case SND_SEQ_EVENT_CHANPRESS:
      return "chanpress";
    case SND_SEQ_EVENT_PITCHBEND:
      return "pitchbend";
    case SND_SEQ_EVENT_SONGPOS:
      return "songpos";
    case SND_SEQ_EVENT_SONGSEL:
      return "songsel";
    case SND_SEQ_EVENT_CLOCK:
      return "clock";
    case SND_SEQ_EVENT_RESET:
      return "reset";
    case SND_SEQ_EVENT_SYSEX:
      return "sysex";
    default:
      // An unlisted type keeps its number, so a failed comparison still tells which event came.
      return "type " + std::to_string(type);
  }
}

// What an event says, in one line: its type and the fields that type uses.
std::string describe(const snd_seq_event_t& event) {
  const std::string type = type_name(event.type);
  // event.data is a union, so each case reads just the member that belongs to its type.
  switch (event.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS:
      return type + " ch " + std::to_string(event.data.note.channel) + " note " +
             std::to_string(event.data.note.note) + " vel " +
             std::to_string(event.data.note.velocity);
    case SND_SEQ_EVENT_CONTROLLER:
      return type + " ch " + std::to_string(event.data.control.channel) + " param " +
             std::to_string(event.data.control.param) + " value " +
             std::to_string(event.data.control.value);
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS:
    case SND_SEQ_EVENT_PITCHBEND:
      return type + " ch " + std::to_string(event.data.control.channel) + " value " +
             std::to_string(event.data.control.value);
    case SND_SEQ_EVENT_SONGPOS:
    case SND_SEQ_EVENT_SONGSEL:
      return type + " value " + std::to_string(event.data.control.value);
    default:
      return type;
  }
}

TEST(SeqEncoding, EachShortMessageBecomesItsOwnEvent) {
  struct Case {
    DWORD message;
    const char* event;
  };
  // A pitch bend joins two 7-bit data bytes, the low one first, and is centred on 0: 0x4000E6
  // gives 0x40 * 128 - 8192 = 0. Song position is joined the same way without the offset: 0x0401F2
  // gives 4 * 128 + 1 = 513.
  const Case cases[] = {
      {0x403C90u, "noteon ch 0 note 60 vel 64"},
      {0x003C9Fu, "noteon ch 15 note 60 vel 0"},
      {0x403C81u, "noteoff ch 1 note 60 vel 64"},
      {0x7F3CA2u, "keypress ch 2 note 60 vel 127"},
      {0x6407B3u, "controller ch 3 param 7 value 100"},
      {0x0005C4u, "pgmchange ch 4 value 5"},
      {0x0040D5u, "chanpress ch 5 value 64"},
      {0x4000E6u, "pitchbend ch 6 value 0"},
      {0x0000E6u, "pitchbend ch 6 value -8192"},
      {0x7F7FE6u, "pitchbend ch 6 value 8191"},
      {0x0401F2u, "songpos value 513"},
      {0x0005F3u, "songsel value 5"},
      {0x0000F8u, "clock"},
      {0x0000FFu, "reset"},
  };
  // One encoder serves all the cases, so state kept from one message could show in the next.
  SeqEncoder encoder;
  for (const Case& c : cases) {
    snd_seq_event_t event{};
    ASSERT_TRUE(encoder.encode_short(c.message, &event)) << std::hex << c.message;
    EXPECT_EQ(describe(event), c.event) << std::hex << c.message;
  }
}

TEST(SeqEncoding, NothingRunsOnFromTheMessageBefore) {
  SeqEncoder encoder;
  snd_seq_event_t event{};
  ASSERT_TRUE(encoder.encode_short(0x403C90u, &event));
  // Under running status these two bytes would be another note on.
  EXPECT_FALSE(encoder.encode_short(0x0040u | (0x3Eu << 8), &event));
  ASSERT_TRUE(encoder.encode_short(0x0005C4u, &event));
  EXPECT_EQ(describe(event), "pgmchange ch 4 value 5");
}

TEST(SeqEncoding, SystemExclusiveGoesOutWholeInOneEvent) {
  // As long as the plug-in's exclusive buffer.
  std::vector<std::uint8_t> sysex(64512, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  snd_seq_event_t event{};
  // The event refers to the caller's bytes and holds no copy, as the pointer check below confirms,
  // so the buffer must outlive the event's use.
  SeqEncoder::encode_sysex(sysex.data(), sysex.size(), &event);
  EXPECT_EQ(event.type, SND_SEQ_EVENT_SYSEX);
  EXPECT_EQ(event.flags & SND_SEQ_EVENT_LENGTH_MASK, SND_SEQ_EVENT_LENGTH_VARIABLE);
  EXPECT_EQ(event.data.ext.len, sysex.size());
  EXPECT_EQ(event.data.ext.ptr, sysex.data());
}

}  // namespace
