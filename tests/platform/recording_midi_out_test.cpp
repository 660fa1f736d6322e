/*
 * Drives the recording MIDI output through the calls a program would make and checks what it
 * leaves behind: a log of calls with their times and results, and a list of calls that broke the
 * contract. The fixture opens a handle on a simulated platform whose clock moves only by advance,
 * so expected times are exact. Tests then call through midi() and read the log and the violations
 * back from the same platform object. The last test builds the recorder on its own with a fixed
 * clock.
 */
#include "sim/recording_midi_out.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim_platform.hpp"

namespace {

using namespace platform;
using Kind = sim::MidiRecord::Kind;

// Searches for a substring in any entry, so a test depends neither on the full wording of a
// violation nor on its place in the list.
bool mentions(const std::vector<std::string>& texts, const std::string& word) {
  for (const auto& text : texts) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

class RecordingMidiOutTest : public ::testing::Test {
 protected:
  // This open is logged like any other call, so record 0 in each fixture test is the Open. The
  // header points into bytes, so that vector must not be resized while the header is in use.
  void SetUp() override {
    ASSERT_EQ(midi().midiOutOpen(&handle, MIDI_MAPPER, 0, 5963, CALLBACK_NULL), MMSYSERR_NOERROR);
    header.lpData = reinterpret_cast<char*>(bytes.data());
    header.dwBufferLength = static_cast<DWORD>(bytes.size());
  }
  MidiOut& midi() { return sim.midi(); }

  sim::SimPlatform sim;
  HMIDIOUT handle = nullptr;
  std::vector<std::uint8_t> bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  // Zeroed, so dwFlags starts without MHDR_PREPARED; the contract cases below rely on that.
  MIDIHDR header{};
};

TEST_F(RecordingMidiOutTest, RecordsEveryCallWithItsTimeAndResult) {
  sim.advance(7);
  EXPECT_EQ(midi().midiOutShortMsg(handle, 0x00403C90u), MMSYSERR_NOERROR);
  ASSERT_EQ(midi().midiOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & MHDR_PREPARED, MHDR_PREPARED);
  sim.advance(25);
  ASSERT_EQ(midi().midiOutLongMsg(handle, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & MHDR_DONE, MHDR_DONE) << "the device is done at once";
  // The caller may reuse its buffer at once: the record holds a copy.
  bytes[1] = 0x00;
  EXPECT_EQ(midi().midiOutReset(handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midi().midiOutUnprepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & MHDR_PREPARED, 0u);
  EXPECT_EQ(midi().midiOutClose(handle), MMSYSERR_NOERROR);

  const auto& log = sim.midi_log();
  // The fixture's open plus the six calls made above.
  ASSERT_EQ(log.size(), 7u);
  const Kind kinds[] = {Kind::Open,  Kind::Short,     Kind::Prepare, Kind::Long,
                        Kind::Reset, Kind::Unprepare, Kind::Close};
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind, kinds[i]) << i;
    EXPECT_EQ(log[i].result, MMSYSERR_NOERROR) << i;
    EXPECT_EQ(log[i].handle, handle) << i;
  }
  EXPECT_EQ(log[1].message, 0x00403C90u);
  EXPECT_EQ(log[1].timeMs, 7u);
  // 7 ms before the short message plus 25 ms before this one; the microsecond field gives the same
  // instant as 32000.
  EXPECT_EQ(log[3].timeMs, 32u);
  EXPECT_EQ(log[3].timeUs, 32000u);
  // The second byte is still 0x7E although the caller's buffer was overwritten with 0x00 after the
  // send.
  EXPECT_EQ(log[3].bytes, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(sim.open_midi_handles(), 0u);
  EXPECT_TRUE(sim.contract_violations().empty());
}

// The cases run in order on one header and depend on each other: the first two need it unprepared,
// the third prepares it, and the fourth needs it left prepared. Moving one changes the results of
// those after it.
TEST_F(RecordingMidiOutTest, NotesEveryCallAgainstTheContractWithItsResult) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture; they receive the
    // device, handle and header as arguments.
    MMRESULT (*call)(MidiOut&, HMIDIOUT, MIDIHDR&);
    MMRESULT result;
    const char* noted;  // null: a device's plain answer, nothing against the contract
  };
  const Case cases[] = {
      {"a long message before the header is prepared",
       [](MidiOut& m, HMIDIOUT h, MIDIHDR& hd) { return m.midiOutLongMsg(h, &hd, sizeof hd); },
       MIDIERR_UNPREPARED, "midiOutLongMsg: header not prepared"},
      {"an unprepare of what is not prepared, which the system lets pass",
       [](MidiOut& m, HMIDIOUT h, MIDIHDR& hd) {
         return m.midiOutUnprepareHeader(h, &hd, sizeof hd);
       },
       MMSYSERR_NOERROR, "midiOutUnprepareHeader: header not prepared"},
      {"a prepare",
       [](MidiOut& m, HMIDIOUT h, MIDIHDR& hd) {
         return m.midiOutPrepareHeader(h, &hd, sizeof hd);
       },
       MMSYSERR_NOERROR, nullptr},
      {"a second prepare",
       [](MidiOut& m, HMIDIOUT h, MIDIHDR& hd) {
         return m.midiOutPrepareHeader(h, &hd, sizeof hd);
       },
       MMSYSERR_NOERROR, "midiOutPrepareHeader: header already prepared"},
      {"a long message without a header",
       [](MidiOut& m, HMIDIOUT h, MIDIHDR&) { return m.midiOutLongMsg(h, nullptr, 0); },
       MMSYSERR_INVALPARAM, "midiOutLongMsg: null header"},
      {"an open asking for a callback",
       [](MidiOut& m, HMIDIOUT, MIDIHDR&) {
         // A separate handle, so the refused open can't disturb the fixture's; as nothing is
         // opened, nothing needs closing.
         HMIDIOUT other = nullptr;
         return m.midiOutOpen(&other, MIDI_MAPPER, 0, 0, CALLBACK_FUNCTION);
       },
       MMSYSERR_INVALFLAG, "midiOutOpen: callbacks are not delivered"},
      {"an open of a device that is not there",
       [](MidiOut& m, HMIDIOUT, MIDIHDR&) {
         HMIDIOUT other = nullptr;
         return m.midiOutOpen(&other, 3, 0, 0, CALLBACK_NULL);
       },
       MMSYSERR_BADDEVICEID, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Violations pile up over the whole loop, so each case is measured against the count just
    // before its call.
    const std::size_t notedBefore = sim.contract_violations().size();
    EXPECT_EQ(c.call(midi(), handle, header), c.result);
    EXPECT_EQ(sim.midi_log().back().result, c.result) << "every call is recorded, refused or not";
    const auto& violations = sim.contract_violations();
    if (c.noted == nullptr) {
      EXPECT_EQ(violations.size(), notedBefore);
    } else {
      ASSERT_EQ(violations.size(), notedBefore + 1);
      // rfind with position 0 matches only at the start, so this is a prefix test: the entry may
      // carry further text after the expected words.
      EXPECT_EQ(violations.back().rfind(c.noted, 0), 0u) << violations.back();
    }
  }
}

TEST_F(RecordingMidiOutTest, NoCallOnAClosedOrUnknownHandle) {
  ASSERT_EQ(midi().midiOutClose(handle), MMSYSERR_NOERROR);
  const auto unknown = reinterpret_cast<HMIDIOUT>(std::uintptr_t{0x4242});
  struct Case {
    const char* name;
    HMIDIOUT target;
  };
  // The same calls go to a handle that was once valid and to one that no open returned; both get
  // the same result code, and only the violation text tells them apart.
  for (const Case& c : {Case{"closed", handle}, Case{"unknown", unknown}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(midi().midiOutShortMsg(c.target, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi().midiOutReset(c.target), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi().midiOutPrepareHeader(c.target, &header, sizeof header), MMSYSERR_INVALHANDLE);
    // The header is unprepared here as well, yet the answer is about the handle, so the handle is
    // checked before the header.
    EXPECT_EQ(midi().midiOutLongMsg(c.target, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midi().midiOutClose(c.target), MMSYSERR_INVALHANDLE);
  }
  const auto& violations = sim.contract_violations();
  // Five calls on each of two handles, with exactly one violation per call.
  EXPECT_EQ(violations.size(), 10u);
  EXPECT_TRUE(mentions(violations, "already closed"));
  EXPECT_TRUE(mentions(violations, "unknown handle"));
}

TEST(RecordingMidiOut, RecordsOnAnyClock) {
  struct FixedClock : Clock {
    std::uint64_t now_us() const override { return 1234567; }
  } clock;
  RecordingMidiOut midi(clock);
  HMIDIOUT handle = nullptr;
  ASSERT_EQ(midi.midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(midi.midiOutShortMsg(handle, 0x7B0B0u), MMSYSERR_NOERROR);
  const auto records = midi.snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].timeUs, 1234567u);
  // Milliseconds are cut, not rounded: 1234567 us gives 1234, not 1235. Record 0 is the open, so
  // the short message is record 1.
  EXPECT_EQ(records[1].timeMs, 1234u);
  EXPECT_EQ(midi.open_handles(), 1u);
  EXPECT_TRUE(midi.contract_violations().empty());
}

}  // namespace
