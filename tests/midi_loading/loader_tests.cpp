/*
 * Checks what loading a MIDI song into the plug-in leaves behind: the result code, the header
 * fields and merged event list of the record, and how records are found, played and released. The
 * cases build files from byte lists, write them to a temporary directory, load them and compare
 * the record as text, so that an expectation can be stated in strings. A load appends a record
 * even when it fails, which is why the checks look at the last record and at the size of the
 * table. Loading needs no init, but the tests that play a song or call exit run init first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "memory/large_block.hpp"
#include "midi/song_loader.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "smf_fixture.hpp"
#include "sonvel_pelvar/sonvel.h"
#include "tests/support/row_name.hpp"
#if !defined(_WIN32)
#include "tests/archive/fifo_guard.hpp"
#endif

namespace {

using midi::SongRecord;
using midi_test::Bytes;
using midi_test::concat;
using midi_test::smf_file;
using midi_test::smf_header;
using midi_test::track_chunk;
using Events = std::vector<std::string>;

// Delta 0, then a note on for key 3C at velocity 40. It has no end of track event, so tests that
// use it also show that a track may simply stop where its chunk ends.
const Bytes kNote = {0x00, 0x90, 0x3C, 0x40};
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// Puts the five header fields into one string, so a single comparison covers them all and a
// failure shows every field at once.
std::string header_fields(const SongRecord& song) {
  return "format=" + std::to_string(song.format) + " tracks=" + std::to_string(song.trackCount) +
         " ppq=" + std::to_string(song.ticksPerQuarter) + " fps=" + std::to_string(song.smpteFps) +
         " tpf=" + std::to_string(song.ticksPerFrame);
}

// Renders a song's events for comparison with a list of strings. The number before each text is
// the distance in ticks from the previous event of the merged song, not from the start. The count
// kept in the record is checked against the list on the way, so every caller tests that rule too.
Events events_of(const SongRecord& song) {
  EXPECT_EQ(song.eventCount, song.events.size());
  Events out;
  for (const midi::EventRecord& event : song.events) out.push_back(midi_test::describe(event));
  return out;
}

// A fresh plug-in instance on a simulated platform for every test, so the
// running status and the tables start as at plug-in load.
class Loading : public testing::Test {
 protected:
  std::int32_t load(const std::string& path, std::int32_t songNumber, std::string locator = "") {
    // The loader may cut the locator at its comma, so it gets a copy it may write.
    return sonvel.load(path.c_str(), songNumber, locator.data());
  }
  // Each call writes a new file name (song0.mid, song1.mid and so on), so a test can load several
  // songs without overwriting an earlier one.
  std::int32_t load_bytes(const Bytes& file, std::int32_t songNumber) {
    return load(dir.write("song" + std::to_string(files++) + ".mid", file), songNumber);
  }
  // Needs at least one record: on an empty table the index would be size 0 minus 1. The tests may
  // call it right after a failed load, since that appends a record as well.
  const SongRecord& last() const { return sonvel.songs()[sonvel.songs().size() - 1]; }

  // The order of these members matters: the services come from the simulated platform and the
  // plug-in is built on the services. Members are destroyed in reverse, so the plug-in goes before
  // the platform it uses.
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel{services};
  midi_test::TempDir dir;
  int files = 0;
};

// One table row: a whole file image and everything its load must leave. The header is in the form
// header_fields gives and the events in the form describe gives; a result of 0 means the song was
// accepted.
struct LoadCase {
  const char* what;
  Bytes file;
  std::int32_t result;
  std::string header;
  Events events;
};

// gtest calls this to show the parameter of a failing row. Without it the struct would be printed
// as a dump of its raw bytes.
void PrintTo(const LoadCase& row, std::ostream* out) { *out << row.what; }

// gtest wants parameter names that are unique within the suite and hold only letters, digits and
// underscores, while the row text is free prose. Two rows whose texts give the same name would
// clash.
std::string load_row_name(const testing::TestParamInfo<LoadCase>& info) {
  return test_names::row_name(info.param.what);
}

class LoadTable : public Loading, public testing::WithParamInterface<LoadCase> {};

// Both suites below run through this body. The number 5 is stored only when the load succeeds; a
// refused file leaves a record with song number 0 and whatever header fields were filled in before
// the refusal. The size check is an ASSERT because last() needs a record.
TEST_P(LoadTable, AppendsOneRecordAndFillsIt) {
  const LoadCase& row = GetParam();
  EXPECT_EQ(load_bytes(row.file, 5), row.result) << row.what;
  ASSERT_EQ(sonvel.songs().size(), 1u);
  const SongRecord& song = last();
  EXPECT_EQ(song.songId, row.result == 0 ? 5 : 0) << row.what;
  EXPECT_EQ(header_fields(song), row.header) << row.what;
  EXPECT_EQ(events_of(song), row.events) << row.what;
}

// Takes the bytes by value and returns the changed copy, so calls can be nested to patch two bytes
// of one file. The index must lie inside the file, as it is not checked. In the header, 3 is the
// last letter of the tag, 7 the low byte of the chunk length, 8 the high byte of the format, and
// 12 and 13 are the division.
Bytes with_byte(Bytes bytes, std::size_t index, std::uint8_t value) {
  bytes[index] = value;
  return bytes;
}

// Cuts the copy down to its first count bytes. A count above the size would pad with zeros
// instead, so the callers have to pass a smaller one.
Bytes first_bytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

// The header of a record whose file was refused before any field was stored.
const std::string kAllZero = "format=0 tracks=0 ppq=0 fps=0 tpf=0";

// The header strings show how far a load got. A bad tag, header length or size leaves all zeros.
// Format 3 is refused after format and division are stored but before the track count, hence
// tracks=0 although the file declares one. Format 0 with a track count other than one is refused
// later and keeps the count. A wrong type or a length of 2^24 in the first chunk gives NOT_MIDI,
// while data that runs out gives BAD_TRACK: the row with length 10 holds only 4 bytes. No events
// remain in any of these rows.
INSTANTIATE_TEST_SUITE_P(
    Refused, LoadTable,
    testing::Values(LoadCase{"shorter than the 14-byte header",
                             first_bytes(smf_header(1, 1), 13),
                             SONVEL_LOAD_NOT_MIDI,
                             kAllZero,
                             {}},
                    LoadCase{"not MThd",
                             with_byte(smf_file(1, {kNote}), 3, 'D'),
                             SONVEL_LOAD_NOT_MIDI,
                             kAllZero,
                             {}},
                    LoadCase{"header chunk of length 7",
                             with_byte(smf_file(1, {kNote}), 7, 7),
                             SONVEL_LOAD_NOT_MIDI,
                             kAllZero,
                             {}},
                    LoadCase{"format 3 keeps the division and the format",
                             smf_file(3, {kNote}),
                             SONVEL_LOAD_NOT_MIDI,
                             "format=3 tracks=0 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"format 0 with two tracks keeps all five fields",
                             smf_file(0, {kNote, kNote}),
                             SONVEL_LOAD_NOT_MIDI,
                             "format=0 tracks=2 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"format 0 with no track keeps all five fields",
                             smf_header(0, 0),
                             SONVEL_LOAD_NOT_MIDI,
                             "format=0 tracks=0 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"an SMPTE division is kept before a refused format",
                             with_byte(with_byte(smf_file(3, {kNote}), 12, 0xE2), 13, 0x50),
                             SONVEL_LOAD_NOT_MIDI,
                             "format=3 tracks=0 ppq=0 fps=30 tpf=80",
                             {}},
                    LoadCase{"a chunk of another type before the first track",
                             concat({smf_header(1, 1), Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 0},
                                     track_chunk(kNote)}),
                             SONVEL_LOAD_NOT_MIDI,
                             "format=1 tracks=1 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"a track chunk of 2^24 bytes or more",
                             concat({smf_header(1, 1), Bytes{'M', 'T', 'r', 'k', 1, 0, 0, 0}}),
                             SONVEL_LOAD_NOT_MIDI,
                             "format=1 tracks=1 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"the last chunk is shorter than its length",
                             concat({smf_header(1, 2), track_chunk(kNote),
                                     Bytes{'M', 'T', 'r', 'k', 0, 0, 0, 10, 0, 0x90, 0x3C, 0x40}}),
                             SONVEL_LOAD_BAD_TRACK,
                             "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"more tracks declared than present",
                             concat({smf_header(1, 2), track_chunk(kNote)}),
                             SONVEL_LOAD_BAD_TRACK,
                             "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"a chunk header cut short",
                             concat({smf_header(1, 1), Bytes{'M', 'T', 'r', 'k', 0}}),
                             SONVEL_LOAD_BAD_TRACK,
                             "format=1 tracks=1 ppq=480 fps=0 tpf=0",
                             {}},
                    LoadCase{"a malformed event after a sysex copy (nothing leaks)",
                             smf_file(1, {{0x00, 0xF0, 0x01, 0xF7},
                                          {0x00, 0xF7, 0x01, 0x01, 0x00, 0x90, 0x3C}}),
                             SONVEL_LOAD_BAD_TRACK,
                             "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                             {}}),
    load_row_name);

// Deltas are recomputed after the merge. In the format 2 row the tracks' notes fall at 16 and 8,
// so the second track goes first and both deltas are 8. The SMPTE rows read the first division
// byte as a negative number: E7 is -25, giving fps=25, and 28 is 40 ticks per frame. Tempo 0F4240
// is 1000000 microseconds per quarter, so 60 per minute. Data bytes are not cut to seven bits: pan
// C8 stays 200. In the last row the final delta is 98 - 200, which wraps modulo 2^32 to
// 4294967194.
INSTANTIATE_TEST_SUITE_P(
    Accepted, LoadTable,
    testing::Values(
        LoadCase{"format 2 is merged like format 1",
                 smf_file(2, {{0x10, 0x90, 0x3C, 0x40}, {0x08, 0x91, 0x3D, 0x40}}),
                 0,
                 "format=2 tracks=2 ppq=480 fps=0 tpf=0",
                 {"8 short 91 3d 40", "8 short 90 3c 40"}},
        LoadCase{"format 1 with no tracks",
                 smf_header(1, 0),
                 0,
                 "format=1 tracks=0 ppq=480 fps=0 tpf=0",
                 {}},
        LoadCase{"tracks of meta events only",
                 smf_file(1, {{0x00, 0xFF, 0x03, 0x01, 0x41, 0x00, 0xFF, 0x2F, 0x00}, kEndOfTrack}),
                 0,
                 "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                 {}},
        LoadCase{"a track chunk of length 0 takes no part",
                 smf_file(1, {{}, {0x05, 0x90, 0x3C, 0x40}}),
                 0,
                 "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                 {"5 short 90 3c 40"}},
        LoadCase{"equal times: the lower track first, file order within a track",
                 smf_file(1, {{0x00, 0x90, 0x01, 0x01, 0x00, 0x02, 0x01, 0x0A, 0x03, 0x01},
                              {0x00, 0x91, 0x04, 0x01, 0x05, 0x05, 0x01, 0x05, 0x06, 0x01}}),
                 0,
                 "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                 {"0 short 90 01 01", "0 short 90 02 01", "0 short 91 04 01", "5 short 91 05 01",
                  "5 short 90 03 01", "0 short 91 06 01"}},
        LoadCase{
            "controllers 7 and 10 become channel volume and pan",
            smf_file(1, {{0x00, 0xB3, 0x07, 0x64, 0x00, 0xB3, 0x0A, 0x40, 0x00, 0xB3, 0x0B, 0x64,
                          0x00, 0xBF, 0x0A, 0xC8, 0x00, 0x07, 0x10}}),
            0,
            "format=1 tracks=1 ppq=480 fps=0 tpf=0",
            {"0 volume 3 100", "0 pan 3 64", "0 short b3 0b 64", "0 pan 15 200", "0 volume 15 16"}},
        LoadCase{
            "a note after the end of track is played at its time",
            smf_file(1, {{0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x2F, 0x00, 0x10, 0x80, 0x3C, 0x00}}),
            0,
            "format=1 tracks=1 ppq=480 fps=0 tpf=0",
            {"0 short 90 3c 40", "32 short 80 3c 00"}},
        LoadCase{"dropped meta events leave no trace in the deltas",
                 smf_file(1, {{0x00, 0x90, 0x3C, 0x40, 0x60, 0xFF, 0x01, 0x00, 0x60, 0x3C, 0x00}}),
                 0,
                 "format=1 tracks=1 ppq=480 fps=0 tpf=0",
                 {"0 short 90 3c 40", "192 short 90 3c 00"}},
        LoadCase{"SMPTE division E7 28",
                 with_byte(with_byte(smf_file(0, {kNote}), 12, 0xE7), 13, 0x28),
                 0,
                 "format=0 tracks=1 ppq=0 fps=25 tpf=40",
                 {"0 short 90 3c 40"}},
        LoadCase{"SMPTE division E8 04",
                 with_byte(with_byte(smf_file(0, {kNote}), 12, 0xE8), 13, 0x04),
                 0,
                 "format=0 tracks=1 ppq=0 fps=24 tpf=4",
                 {"0 short 90 3c 40"}},
        LoadCase{"SMPTE division E3 50",
                 with_byte(with_byte(smf_file(0, {kNote}), 12, 0xE3), 13, 0x50),
                 0,
                 "format=0 tracks=1 ppq=0 fps=29 tpf=80",
                 {"0 short 90 3c 40"}},
        LoadCase{"the high byte of the format field is not examined",
                 with_byte(smf_file(1, {kNote}), 8, 0x01),
                 0,
                 "format=1 tracks=1 ppq=480 fps=0 tpf=0",
                 {"0 short 90 3c 40"}},
        LoadCase{
            "tempo and sysex reach the song",
            smf_file(0, {{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x0A, 0xF0, 0x02, 0x41, 0xF7}}),
            0,
            "format=0 tracks=1 ppq=480 fps=0 tpf=0",
            {"0 tempo 60.000000", "10 sysex 3 f0 41 f7"}},
        LoadCase{"time 0xFFFFFFFF finishes its track; the other track goes on",
                 smf_file(1, {{0x00, 0x90, 0x01, 0x01, 0x87, 0xFF, 0xFF,
                               0xFF, 0x7F, 0x02, 0x01,                    // 0x7FFFFFFF
                               0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x03, 0x01,  // 0xFFFFFFFE
                               0x01, 0xF0, 0x01, 0xF7,                    // 0xFFFFFFFF: finished
                               0x00, 0x04, 0x01,                          // not merged
                               0x02, 0x05, 0x01},                         // wraps to 1: not merged
                              {0x05, 0x91, 0x06, 0x01}}),
                 0,
                 "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                 {"0 short 90 01 01", "5 short 91 06 01", "2147483642 short 90 02 01",
                  "2147483647 short 90 03 01"}},
        LoadCase{"times that wrap: a meta event still holds its track's turn",
                 smf_file(1, {{0x64, 0xFF, 0x01, 0x00,                             // 100
                               0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,     // 0x80000063
                               0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x01, 0x01},    // wraps to 98
                              {0x32, 0x91, 0x02, 0x01, 0x81, 0x16, 0x03, 0x01}}),  // 50, 200
                 0,
                 "format=1 tracks=2 ppq=480 fps=0 tpf=0",
                 {"50 short 91 02 01", "150 short 91 03 01", "4294967194 short 90 01 01"}}),
    load_row_name);

// A file that cannot be read still costs a table entry. Because a failed load never stores the
// requested number, the entry is found under 0 and a search for 9 finds nothing.
TEST_F(Loading, AFileThatDoesNotExistLeavesAnEmptyRecordFoundByNumberZero) {
  EXPECT_EQ(load(dir.path("missing.mid"), 9), SONVEL_LOAD_NOT_MIDI);
  ASSERT_EQ(sonvel.songs().size(), 1u);
  const SongRecord* found = sonvel.songs().find_song(0);
  ASSERT_EQ(found, &last());
  EXPECT_EQ(found->eventCount, 0u);
  EXPECT_TRUE(found->events.empty());
  EXPECT_EQ(sonvel.songs().find_song(9), nullptr);
}

// Loading a number again adds a second record and does not replace the first. The search returns
// the newer one, while the older stays reachable by index with its events intact.
TEST_F(Loading, TheLaterOfTwoEqualSongNumbersIsFoundAndBothStay) {
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0x90, 0x01, 0x01}}), 3), 0);
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0x90, 0x02, 0x02}}), 3), 0);
  ASSERT_EQ(sonvel.songs().size(), 2u);
  const SongRecord* found = sonvel.songs().find_song(3);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(events_of(*found), Events{"0 short 90 02 02"});
  EXPECT_EQ(events_of(sonvel.songs()[0]), Events{"0 short 90 01 01"});
}

// Follows from two rules together: a failed load leaves a record numbered 0, and the search
// prefers the latest record of a number. The refused load of song 4 therefore takes the place of
// the good song 0.
TEST_F(Loading, AFailedLoadUnderAnyNumberHidesAnEarlierSongZero) {
  ASSERT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  ASSERT_EQ(load_bytes(smf_file(0, {kNote}), 0), 0);
  ASSERT_EQ(load_bytes(smf_file(0, {kNote, kNote}), 4), SONVEL_LOAD_NOT_MIDI);
  const SongRecord* found = sonvel.songs().find_song(0);
  ASSERT_EQ(found, &last());
  EXPECT_EQ(found->eventCount, 0u);
  EXPECT_EQ(sonvel.songs().find_song(4), nullptr);

  // Play takes the empty record, not the note: it stops at its first firing,
  // and looping it fires every 10 ms and sends nothing.
  const auto sends = [&] {
    // Counts short and long messages only, so other kinds of log record do not disturb the check
    // that nothing was sent.
    std::size_t count = 0;
    for (const auto& record : sim.midi_log()) {
      count += record.kind == platform::sim::MidiRecord::Kind::Short ||
               record.kind == platform::sim::MidiRecord::Kind::Long;
    }
    return count;
  };
  for (std::int32_t loop : {0, 1}) {
    SCOPED_TRACE(loop);
    ASSERT_EQ(sonvel.play(0, loop, 1), 0);
    // Cleared after Play, so that sends() sees only what the timer firings that follow produce.
    sim.clear_midi_log();
    sim.advance(10);
    EXPECT_EQ(sonvel.player().load_state(), loop != 0 ? midi::Playing : midi::Stopped);
    sim.advance(100);
    EXPECT_EQ(sends(), 0u);
    // A looping empty song keeps its one timer pending; without looping the timer must be gone
    // once the song has stopped.
    EXPECT_EQ(sim.pending_timers(), loop != 0 ? 1u : 0u);
  }
  EXPECT_EQ(sonvel.exit(), 0);
}

// The clock borrows the playing song's events from its record; loads that
// grow the table, one of them under the same number, must leave them be.
TEST_F(Loading, ALoadWhileASongPlaysLeavesItPlaying) {
  // Collects the time and the packed message of each short message in the log, so one comparison
  // checks what was sent and when.
  const auto notes = [&] {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sent;
    for (const auto& record : sim.midi_log()) {
      if (record.kind == platform::sim::MidiRecord::Kind::Short) {
        sent.emplace_back(record.timeMs, record.message);
      }
    }
    return sent;
  };
  using Sent = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
  ASSERT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  // Three notes a quarter (480 ticks, 0x83 0x60) apart.
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0x90, 0x01, 0x01, 0x83, 0x60, 0x90, 0x02, 0x02, 0x83,
                                     0x60, 0x90, 0x03, 0x03}}),
                       1),
            0);
  ASSERT_EQ(sonvel.play(1, 0, 1), 0);
  sim.clear_midi_log();
  // Read right after Play and before the clock moves, so the expected times below count from the
  // start of the song.
  const std::uint64_t t = sim.now_ms();
  sim.advance(100);
  // The first of the 40 loads reuses number 1, the number being played; the others take 101 to
  // 139, so that the table has to grow while the events are in use.
  for (std::int32_t i = 0; i < 40; ++i) {
    ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0x90, 0x7F, 0x7F}}), i == 0 ? 1 : 100 + i), 0);
  }
  EXPECT_EQ(sonvel.player().load_state(), midi::Playing);
  sim.advance(2000);
  // With 480 ticks to the quarter and no tempo event, the notes are due at 0, 500 and 1000 ms. The
  // one due at once goes out with the first firing, 10 ms after Play. The status is the low byte
  // of a message: 0x010190 is 90 01 01. A 7F7F90 here would mean that the later load had slipped
  // into the running song.
  EXPECT_EQ(notes(), (Sent{{t + 10, 0x010190u}, {t + 500, 0x020290u}, {t + 1000, 0x030390u}}));

  // The next Play of the number takes the later load.
  ASSERT_EQ(sonvel.play(1, 0, 1), 0);
  sim.clear_midi_log();
  const std::uint64_t again = sim.now_ms();
  sim.advance(100);
  EXPECT_EQ(notes(), (Sent{{again + 10, 0x7F7F90u}}));
  EXPECT_EQ(sonvel.exit(), 0);
}

// A released song's list is kept mapped for the next load; Exit, after which
// no load is due, gives it back to the system.
TEST_F(Loading, ExitGivesBackTheMemoryKeptForTheNextLoad) {
  if (!memory::blocks_are_mapped()) GTEST_SKIP() << "every block comes from the heap here";
  // Starts from no kept blocks, so that the counts checked below come from this song alone.
  memory::drop_kept_blocks();
  ASSERT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  // 120000 two-byte program changes: a list of several megabytes.
  Bytes track = {0x00, 0xC0, 0x00};
  // Delta 0 and one data byte: running status C0 supplies the rest, so each further event costs
  // two bytes in the file but a whole EventRecord in memory.
  for (int i = 1; i < 120000; ++i) track.insert(track.end(), {0x00, 0x01});
  ASSERT_EQ(load_bytes(smf_file(0, {track}), 1), 0);
  // Guards the premise of the test: a list below this size would not be a large block, and the
  // counts after it would prove nothing.
  ASSERT_GE(last().events.capacity() * sizeof(midi::EventRecord), memory::kLargeBlockBytes);
  // Releasing the song must leave its block kept, or the zero seen after Exit would not show that
  // Exit gave anything back.
  sonvel.songs().release_songs();
  EXPECT_GE(memory::kept_blocks(), 1u);
  EXPECT_EQ(sonvel.exit(), 0);
  EXPECT_EQ(memory::kept_blocks(), 0u);
  EXPECT_EQ(memory::kept_bytes(), 0u);
}

// The song holds a sysex event, so Exit has a separate data copy to free besides the event list.
// The second init and exit run with no song loaded, where freeing the old ones again would show.
// After Exit, Play reports that the plug-in is not open instead of searching the table.
TEST_F(Loading, ExitFreesTheSongsOnceAndTheNextSessionStartsEmpty) {
  ASSERT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0xF0, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40}}), 1), 0);
  EXPECT_EQ(sonvel.exit(), 0);
  EXPECT_EQ(sonvel.songs().size(), 0u);
  ASSERT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  EXPECT_EQ(sonvel.exit(), 0);
  EXPECT_EQ(sonvel.songs().size(), 0u);
  EXPECT_EQ(sonvel.play(1, 0, 1), SONVEL_NOT_OPEN);
}

// The running status belongs to the plug-in, not to a track or a load, so what a song decodes to
// can depend on the songs loaded before it. In the first load track 1 uses status 0, then track 2
// sets C5. The second load opens with a lone 20, which becomes C5 20 because a program change
// takes one data byte; describe shows the unused third byte as 00.
TEST_F(Loading, RunningStatusCarriesAcrossTracksAndLoads) {
  // A fresh plug-in starts at status 0: two data bytes.
  ASSERT_EQ(load_bytes(smf_file(1, {{0x00, 0x3C, 0x40}, {0x00, 0xC5, 0x10}}), 1), 0);
  EXPECT_EQ(events_of(last()), (Events{"0 short 00 3c 40", "0 short c5 10 00"}));
  ASSERT_EQ(
      load_bytes(smf_file(1, {{0x00, 0x20}, {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}), 2),
      0);
  EXPECT_EQ(events_of(last()), (Events{"0 short c5 20 00", "0 short 90 3c 40"}));
  // The end of track left 2F, which takes two data bytes.
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0x3C, 0x40}}), 3), 0);
  EXPECT_EQ(events_of(last()), Events{"0 short 2f 3c 40"});
  // Even a failed load moves it.
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0xD2, 0x01, 0x00, 0xFF}}), 4), SONVEL_LOAD_BAD_TRACK);
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0x30}}), 5), 0);
  EXPECT_EQ(events_of(last()), Events{"0 short d2 30 00"});
}

// A player may hold a pointer to the events while more songs are loaded. Growing the table may
// move the records, but each record's event array has to keep its address.
TEST_F(Loading, ASongsEventArrayStaysWhereItIsAsTheTableGrowsAndIsReleasedWithIt) {
  ASSERT_EQ(load_bytes(smf_file(0, {{0x00, 0xF0, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40}}), 1), 0);
  const midi::EventRecord* borrowed = sonvel.songs().find_song(1)->events.data();
  for (int i = 0; i < 20; ++i) load_bytes(smf_file(0, {kNote}), 2);
  EXPECT_EQ(sonvel.songs().find_song(1)->events.data(), borrowed);
  // Reads through the old pointer, down to the sysex bytes, to show that the contents as well as
  // the address have survived the growth.
  EXPECT_EQ(midi_test::describe(borrowed[0]), "0 sysex 2 f0 f7");
  sonvel.songs().release_songs();
  EXPECT_EQ(sonvel.songs().size(), 0u);
  EXPECT_EQ(sonvel.songs().find_song(1), nullptr);
}

// The archive is asked first, and names match without regard to case: Music/Theme.MID finds
// music/theme.mid. A name the archive does not hold is tried as a disk path, and one found in
// neither place fails like any missing file.
TEST_F(Loading, ReadsFromTheArchiveWhenItHoldsTheNameAndFromDiskOtherwise) {
  const Bytes packed = smf_file(0, {{0x00, 0x90, 0x11, 0x22}});
  const Bytes onDisk = smf_file(0, {{0x00, 0x90, 0x33, 0x44}});
  // The archive is appended to a host file, as the host ships it.
  const std::string host = dir.write("host.bin", Bytes(100, 0xAA));
  const std::string locator =
      archive::append_archive(host, archive::build_archive({{"music/theme.mid", packed}}));
  EXPECT_EQ(load("Music/Theme.MID", 1, locator), 0);
  EXPECT_EQ(events_of(last()), Events{"0 short 90 11 22"});
  EXPECT_EQ(load(dir.write("other.mid", onDisk), 2, locator), 0);
  EXPECT_EQ(events_of(last()), Events{"0 short 90 33 44"});
  EXPECT_EQ(load("music/missing.mid", 3, locator), SONVEL_LOAD_NOT_MIDI);
}

TEST_F(Loading, AnArchivedSongCutShortFailsLikeADiskFile) {
  const Bytes whole = smf_file(1, {kNote, kNote});
  // Dropping two bytes leaves the second track chunk declaring 4 bytes but holding 2. The header
  // is whole, so its fields are still stored before the load fails.
  const Bytes cut(whole.begin(), whole.end() - 2);
  const std::string archivePath = dir.write("data.dpm", archive::build_archive({{"cut.mid", cut}}));
  EXPECT_EQ(load("cut.mid", 1, archivePath + ",0"), SONVEL_LOAD_BAD_TRACK);
  EXPECT_EQ(header_fields(last()), "format=1 tracks=2 ppq=480 fps=0 tpf=0");
}

#if !defined(_WIN32)
// Windows has no FIFOs.
// A FIFO would hold the open until a writer came; neither it nor a directory
// is a file, as song or as archive.
TEST_F(Loading, WhatIsNotARegularFileLoadsAsAMissingFile) {
  fifo_guard::Fifo fifo(dir.path("pipe.mid"));
  ASSERT_TRUE(fifo.made());
  const std::string folder = dir.path("folder.mid");
  std::filesystem::create_directory(folder);
  const std::string song = dir.write("song.mid", smf_file(0, {kNote}));
  for (const std::string& name : {fifo.path(), folder}) {
    SCOPED_TRACE(name);
    // Both start at values other than the expected ones, so a load that did not run cannot pass
    // the checks below.
    std::int32_t asSong = 0, asArchive = 1;
    EXPECT_TRUE(fifo_guard::returns_by_itself(fifo, [&] {
      asSong = load(name, 4);
      asArchive = load(song, 5, name + ",0");
    }));
    EXPECT_EQ(asSong, SONVEL_LOAD_NOT_MIDI);
    EXPECT_EQ(asArchive, 0);
    EXPECT_EQ(events_of(last()), Events{"0 short 90 3c 40"});
  }
}
#endif

// Calls the plug-in directly, since the load helper takes std::string and cannot pass a null
// pointer. A null locator means the disk is read; a null name fails but still appends a record.
TEST_F(Loading, ANullLocatorOrNameIsAFileThatCannotBeRead) {
  EXPECT_EQ(sonvel.load(dir.write("a.mid", smf_file(0, {kNote})).c_str(), 1, nullptr), 0);
  EXPECT_EQ(sonvel.load(nullptr, 2, nullptr), SONVEL_LOAD_NOT_MIDI);
  EXPECT_EQ(sonvel.songs().size(), 2u);
}

}  // namespace
