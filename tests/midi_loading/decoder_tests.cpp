/*
 * Feeds small tracks to the MIDI event decoder and compares what comes out, written as text lines
 * by describe(), with the expected lines. Table rows go through decode_track, which calls
 * decode_event until the position reaches the end or an event fails. The running status lives in
 * the decoder object and survives from call to call, so a test takes a new decoder where it must
 * start at 0 and shares one where the carry-over is the point. Further tests follow the ownership
 * of sysex copies, and the last one checks the decoder's own whole-track walk against the
 * event-by-event walk on random bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "midi/event_decoder.hpp"
#include "smf_fixture.hpp"
#include "tests/support/row_name.hpp"

namespace {

using midi::EventDecoder;
using midi::EventRecord;
using midi_test::Bytes;

// On failure the events decoded before it are kept and endPosition stays 0, so endPosition means
// something only when failed is false.
struct Decoded {
  std::vector<std::string> events;
  bool failed = false;
  std::uint32_t endPosition = 0;
};

// Decodes the whole track the way the loader walks it. The bytes are copied
// into a buffer of exactly their size, so a read past the end shows under
// AddressSanitizer.
Decoded decode_track(EventDecoder& decoder, const Bytes& bytes) {
  const auto length = static_cast<std::uint32_t>(bytes.size());
  auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  Decoded out;
  std::uint32_t position = 0;
  // An empty track never enters the loop and counts as decoded, with no events and end position 0.
  while (position < length) {
    EventRecord record;
    // The position is passed by reference and moved on by the decoder, so the next turn starts at
    // the following event. Any result other than 0 ends the walk.
    if (decoder.decode_event(record, exact.get(), position, length) != 0) {
      out.failed = true;
      EXPECT_NE(record.kind, midi::SystemExclusive) << "a failed event holds no copy";
      return out;
    }
    // A position beyond the end would also end the loop, and without this check the track would
    // pass for one decoded to its end.
    EXPECT_LE(position, length);
    out.events.push_back(midi_test::describe(record));
  }
  out.endPosition = position;
  return out;
}

// A failing row lists the events that must still come out before the failure, so failed may stand
// beside a list that is not empty.
struct DecodeCase {
  const char* what;
  Bytes bytes;
  std::vector<std::string> events;  // empty with failed: the first event fails
  bool failed = false;
};

// GoogleTest finds this overload through the type's namespace and prints the description in its
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.what; }

// Test names may not hold the spaces and punctuation of the descriptions, hence the conversion.
// Names must also differ within a suite, so two rows need descriptions that stay distinct after
// it.
std::string decode_row_name(const testing::TestParamInfo<DecodeCase>& info) {
  return test_names::row_name(info.param.what);
}

// Holds no state of its own; it ties the one test body below to both sets of rows.
class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesEveryEventOfTheTrack) {
  const DecodeCase& row = GetParam();
  EventDecoder decoder;  // running status 0, as in a freshly loaded plug-in
  const Decoded got = decode_track(decoder, row.bytes);
  EXPECT_EQ(got.failed, row.failed) << row.what;
  EXPECT_EQ(got.events, row.events) << row.what;
  // The position must land exactly on the end: a decoder that stops short or skips too far is
  // caught even when its events look right.
  if (!row.failed) {
    EXPECT_EQ(got.endPosition, row.bytes.size()) << row.what;
  }
}

// An expected line starts with the delta in decimal, then the kind, then hex bytes; a missing
// second data byte shows as 00. Tempo bytes 07 A1 20 are 500000 microseconds a quarter note, and
// 60000000 / 500000 gives 120. With a stored length of 0 those bytes are read but not skipped, so
// they come round again as delta 7, status A1, data 20 00. Delta 90 80 80 80 80 00 carries its 10
// up by 35 bits, out of the 32-bit value, and gives 0.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, DecodeTable,
    testing::Values(
        DecodeCase{"program change, then a data byte under its running status",
                   {0x00, 0xC0, 0x05, 0x00, 0x06},
                   {"0 short c0 05 00", "0 short c0 06 00"}},
        DecodeCase{"note on, then a note under running status at delta 96",
                   {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00},
                   {"0 short 90 3c 40", "96 short 90 3c 00"}},
        DecodeCase{"set tempo of half a million microseconds",
                   {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                   {"0 tempo 120.000000"}},
        DecodeCase{"F0 form gets its F0 back; the stored F7 is sent",
                   {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                   {"0 sysex 6 f0 7e 7f 09 01 f7"}},
        DecodeCase{
            "F7 escape is sent as stored", {0x00, 0xF7, 0x02, 0xF3, 0x01}, {"0 sysex 2 f3 01"}},
        DecodeCase{"empty F0 form", {0x00, 0xF0, 0x00}, {"0 sysex 1 f0"}},
        DecodeCase{"empty F7 escape", {0x00, 0xF7, 0x00}, {"0 sysex 0"}},
        DecodeCase{"text event: its bytes are skipped",
                   {0x00, 0xFF, 0x01, 0x03, 0x61, 0x62, 0x63},
                   {"0 meta"}},
        DecodeCase{"end of track ends after its length byte", {0x00, 0xFF, 0x2F, 0x00}, {"0 meta"}},
        DecodeCase{"end of track skips nothing whatever its length says",
                   {0x00, 0xFF, 0x2F, 0x05, 0x00, 0x3C, 0x40},
                   {"0 meta", "0 short 2f 3c 40"}},
        DecodeCase{"meta F1 skips exactly one byte; 22 is the next delta, 33 a data byte under F1",
                   {0x00, 0xFF, 0xF1, 0x04, 0x11, 0x22, 0x33, 0x44},
                   {"0 meta", "34 short f1 33 44"}},
        DecodeCase{"meta F3 skips one byte even with length 0",
                   {0x00, 0xFF, 0xF3, 0x00, 0x11},
                   {"0 meta"}},
        DecodeCase{"tempo bytes read although the length says 0; they are then the next event",
                   {0x00, 0xFF, 0x51, 0x00, 0x07, 0xA1, 0x20, 0x00},
                   {"0 tempo 120.000000", "7 short a1 20 00"}},
        DecodeCase{"tempo with a longer length skips all of it",
                   {0x00, 0xFF, 0x51, 0x05, 0x07, 0xA1, 0x20, 0x00, 0x00},
                   {"0 tempo 120.000000"}},
        DecodeCase{"tempo 0 stays a meta event instead of an infinite bpm",
                   {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00},
                   {"0 meta"}},
        DecodeCase{"delta 81 80 80 00 is 2^21",
                   {0x81, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40},
                   {"2097152 short 90 3c 40"}},
        DecodeCase{"five-byte quantity 80 80 80 80 01 is 1",
                   {0x80, 0x80, 0x80, 0x80, 0x01, 0x90, 0x3C, 0x40},
                   {"1 short 90 3c 40"}},
        DecodeCase{"bits shifted past bit 31 are lost",
                   {0x90, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40},
                   {"0 short 90 3c 40"}},
        DecodeCase{"largest delta 7F FF FF FF",
                   {0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0xC1, 0x02},
                   {"2147483647 short c1 02 00"}},
        DecodeCase{"no status yet: running status 0 takes two data bytes",
                   {0x00, 0x3C, 0x40},
                   {"0 short 00 3c 40"}},
        DecodeCase{"channel pressure takes one data byte",
                   {0x00, 0xD3, 0x10, 0x00, 0x20},
                   {"0 short d3 10 00", "0 short d3 20 00"}},
        DecodeCase{"system status bytes take two data bytes",
                   {0x00, 0xF8, 0x01, 0x02, 0x00, 0xF6, 0x03, 0x04},
                   {"0 short f8 01 02", "0 short f6 03 04"}},
        DecodeCase{
            "data bytes are taken as they are", {0x00, 0x90, 0xBC, 0xC0}, {"0 short 90 bc c0"}},
        DecodeCase{
            "sysex and tempo leave the running status alone",
            {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
             0x20, 0x00, 0x3D, 0x41},
            {"0 short 90 3c 40", "0 sysex 2 f0 f7", "0 tempo 120.000000", "0 short 90 3d 41"}},
        DecodeCase{"a text meta leaves the running status alone",
                   {0x00, 0xC2, 0x01, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x02},
                   {"0 short c2 01 00", "0 meta", "0 short c2 02 00"}}),
    decode_row_name);

// The limits lie close to rows that pass above. Delta 8F FF FF FF 7F fills all 32 bits and is
// refused, while 87 FF FF FF 7F is 2147483647 and accepted. Sysex length FF FF FF 7F is 268435455
// with one byte left in the track; a check that adds the length to the position must not wrap and
// let it through. Most rows fail at their first event, but the one under running status 90 must
// still deliver the complete note before it.
INSTANTIATE_TEST_SUITE_P(
    Malformed, DecodeTable,
    testing::Values(
        DecodeCase{
            "delta with bit 31 set", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}, {}, true},
        DecodeCase{"delta runs past the end", {0x81, 0x80}, {}, true},
        DecodeCase{"status byte missing", {0x00}, {}, true},
        DecodeCase{"note on without its second data byte", {0x00, 0x90, 0x3C}, {}, true},
        DecodeCase{"program change without its data byte", {0x00, 0xC0}, {}, true},
        DecodeCase{"data byte under running status 90 without the second",
                   {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C},
                   {"0 short 90 3c 40"},
                   true},
        DecodeCase{"sysex shorter than its length", {0x00, 0xF0, 0x05, 0x7E, 0x7F}, {}, true},
        DecodeCase{"escape shorter than its length", {0x00, 0xF7, 0x03, 0x01}, {}, true},
        DecodeCase{"sysex length runs past the end", {0x00, 0xF0, 0x80}, {}, true},
        DecodeCase{"sysex length near 2^28 cannot wrap the check",
                   {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
                   {},
                   true},
        DecodeCase{
            "sysex length with bit 31 set", {0x00, 0xF7, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, {}, true},
        DecodeCase{"meta type missing", {0x00, 0xFF}, {}, true},
        DecodeCase{"meta length missing", {0x00, 0xFF, 0x01}, {}, true},
        DecodeCase{"meta bytes run past the end", {0x00, 0xFF, 0x01, 0x05, 0x61}, {}, true},
        DecodeCase{"tempo bytes run past the end", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1}, {}, true},
        DecodeCase{"tempo declares more than there is",
                   {0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20},
                   {},
                   true},
        DecodeCase{"meta F1 with no byte to skip", {0x00, 0xFF, 0xF1, 0x00}, {}, true}),
    decode_row_name);

// B4 needs two data bytes and finds only 07. The status is stored before that shortage is noticed,
// so a track decoded next with this decoder would start under B4.
TEST(RunningStatus, IsSetByAStatusByteEvenWhenItsEventFails) {
  EventDecoder decoder;
  EXPECT_TRUE(decode_track(decoder, {0x00, 0xB4, 0x07}).failed);
  EXPECT_EQ(decoder.running_status(), 0xB4);
}

// Together the two lists cover F0 to FF completely, and the lower types include 2E and 30, the
// neighbours of 2F.
TEST(RunningStatus, NineMetaTypesSetItAndNoOtherDoes) {
  const std::uint8_t setting[] = {0x2F, 0xF1, 0xF3, 0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE};
  for (std::uint8_t type : setting) {
    EventDecoder decoder;
    const Bytes bytes = {0x00, 0xFF, type, 0x00, 0x11};
    EventRecord record;
    std::uint32_t position = 0;
    // Only one event is decoded here. After type 2F the byte 11 is left over, and walking on would
    // read it as a delta with no status behind it and fail.
    EXPECT_EQ(decoder.decode_event(record, bytes.data(), position, 5), 0);
    EXPECT_EQ(decoder.running_status(), type) << std::hex << int{type};
  }
  // The note on 93 gives the decoder a status that a wrong write would visibly replace. Length 3
  // with 07 A1 20 suits the whole list: type 51 reads a valid tempo from it, and the others have
  // three bytes to skip.
  const std::uint8_t leaving[] = {0x00, 0x01, 0x2E, 0x30, 0x50, 0x51, 0x52, 0x7F,
                                  0xF0, 0xF2, 0xF4, 0xF5, 0xF7, 0xF9, 0xFD, 0xFF};
  for (std::uint8_t type : leaving) {
    EventDecoder decoder;
    const Decoded got =
        decode_track(decoder, {0x00, 0x93, 0x01, 0x02, 0x00, 0xFF, type, 0x03, 0x07, 0xA1, 0x20});
    EXPECT_FALSE(got.failed) << std::hex << int{type};
    EXPECT_EQ(decoder.running_status(), 0x93) << std::hex << int{type};
  }
}

TEST(RunningStatus, CarriesFromOneTrackToTheNext) {
  EventDecoder decoder;
  EXPECT_FALSE(decode_track(decoder, {0x00, 0xC5, 0x10}).failed);
  // The second track has no status byte, only delta 0 and the data byte 20. Under C5 that is
  // complete; under a status reset to 0 it would lack its second data byte and fail.
  EXPECT_EQ(decode_track(decoder, {0x00, 0x20}).events,
            std::vector<std::string>{"0 short c5 20 00"});
  // After an end of track the status is 2F, which takes two data bytes.
  EXPECT_FALSE(decode_track(decoder, {0x00, 0xFF, 0x2F, 0x00}).failed);
  EXPECT_EQ(decode_track(decoder, {0x00, 0x3C, 0x40}).events,
            std::vector<std::string>{"0 short 2f 3c 40"});
}

// The decoder stores F0 in front of the two track bytes, so the copy is three bytes long and
// cannot simply point into the track.
TEST(Sysex, CopyOutlivesTheTrackBytesAndMovesWithTheRecord) {
  EventDecoder decoder;
  Bytes bytes = {0x00, 0xF0, 0x02, 0x41, 0xF7};
  std::uint32_t position = 0;
  EventRecord first;
  ASSERT_EQ(decoder.decode_event(first, bytes.data(), position, 5), 0);
  // Overwrites the source in place, at the same size. A record still reading the track would show
  // ee bytes in the text below.
  bytes.assign(bytes.size(), 0xEE);
  EventRecord moved = std::move(first);
  // The moved-from record must give up its kind, because SystemExclusive marks a record that holds
  // a copy; if both kept it, both would give the same copy back.
  EXPECT_EQ(first.kind, 0);
  EXPECT_EQ(midi_test::describe(moved), "0 sysex 3 f0 41 f7");
  // Decoding into a record that holds a copy gives that copy back first.
  const Bytes note = {0x00, 0x90, 0x3C, 0x40};
  // The position belongs to the buffer, not to the decoder, so it has to go back to 0 for the new
  // bytes.
  position = 0;
  // The text below proves only that the new event replaced the old one; a copy that was not given
  // back would show under a leak checker, not here.
  ASSERT_EQ(decoder.decode_event(moved, note.data(), position, 4), 0);
  EXPECT_EQ(midi_test::describe(moved), "0 short 90 3c 40");
}

TEST(Sysex, LongerThanTheExclusiveBufferIsDecodedWhole) {
  // The three length bytes contribute 4, 0 and 0 in groups of seven bits, and 4 shifted left by 14
  // is 65536. In the F7 form no F0 is added, so the copy has exactly that length.
  Bytes bytes = {0x00, 0xF7, 0x84, 0x80, 0x00};  // length 65536
  bytes.resize(bytes.size() + 65536, 0x11);
  EventDecoder decoder;
  EventRecord record;
  std::uint32_t position = 0;
  ASSERT_EQ(decoder.decode_event(record, bytes.data(), position,
                                 static_cast<std::uint32_t>(bytes.size())),
            0);
  // Five header bytes and 65536 data bytes put the end at 65541.
  EXPECT_EQ(position, bytes.size());
  ASSERT_EQ(record.kind, midi::SystemExclusive);
  EXPECT_EQ(record.sysex.length, 65536u);
  EXPECT_EQ(record.sysex.data[65535], 0x11);
  // Index 65536 lies one past the stated length: the copy carries a zero byte behind its data that
  // the length does not count.
  EXPECT_EQ(record.sysex.data[65536], 0);
}

// What decode_track hands on, in the describe() form.
struct TrackCollector {
  std::vector<std::string> events;
  // Short messages arrive as two plain numbers instead of a record. They are put back into one so
  // that describe() gives the same text as on the event-by-event side and the lists can be
  // compared directly.
  void short_message(std::uint32_t delta, std::uint32_t message) {
    EventRecord record;
    record.ticks = delta;
    record.kind = midi::ShortMessage;
    record.message = message;
    events.push_back(midi_test::describe(record));
  }
  // Only the text is kept. The record stays the caller's, along with a sysex copy it may hold, so
  // nothing here depends on it after the return.
  void record(EventRecord& record) { events.push_back(midi_test::describe(record)); }
};

// Random tracks biased towards what tracks hold (deltas of one to three
// bytes, statuses, data bytes under whatever running status is left, meta
// and sysex events, and cut-off endings), decoded both ways with decoders
// that have gone through the same tracks before.
TEST(WholeTrack, HandsOnWhatDecodingEventByEventGives) {
  // The fixed seed repeats the same tracks from run to run. The standard leaves the distribution's
  // algorithm open, so another standard library may produce different ones, and a round number
  // identifies a track only within one.
  std::mt19937 random(77);
  // FF is listed twice and so comes up twice as often as the other entries. The entries are single
  // bytes, which lets sizeof pool serve as their count below.
  const std::uint8_t pool[] = {0x00, 0x01, 0x3C, 0x7F, 0x80, 0x81, 0xFF, 0x90, 0x9F, 0xB3,
                               0xC0, 0xC5, 0xD2, 0xDF, 0xE0, 0xEF, 0xF0, 0xF1, 0xF3, 0xF6,
                               0xF7, 0xF8, 0xFE, 0xFF, 0x2F, 0x51, 0x03, 0x02, 0x40, 0x8F};
  // Both decoders live outside the loop, so each track begins under whatever status the previous
  // one left, including one that failed halfway.
  EventDecoder stepwise;
  EventDecoder whole;
  for (int round = 0; round < 4000; ++round) {
    // The length runs from 1 to 40, so short tracks often end in the middle of an event.
    Bytes bytes(std::uniform_int_distribution<std::size_t>(1, 40)(random));
    for (std::uint8_t& byte : bytes) {
      // About one byte in three takes a free value; the rest come from the pool. Bytes of free
      // values alone would seldom line up into meta, tempo or sysex events.
      byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : pool[random() % sizeof pool];
    }
    const Decoded expected = decode_track(stepwise, bytes);

    const auto length = static_cast<std::uint32_t>(bytes.size());
    // The second walk gets its own buffer of exactly the track's size, so it too is checked for
    // reads past the end.
    auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    TrackCollector got;
    const std::int32_t result = whole.decode_track(exact.get(), length, got);
    EXPECT_EQ(result, expected.failed ? midi::kDecodeMalformed : 0) << "round " << round;
    // A failing track has handed on the events before the failure.
    EXPECT_EQ(got.events, expected.events) << "round " << round;
    // Stops the test here, unlike the checks above, because decoders with different statuses would
    // disagree in later rounds as well and bury the round that caused it.
    ASSERT_EQ(whole.running_status(), stepwise.running_status()) << "round " << round;
  }
}

}  // namespace
