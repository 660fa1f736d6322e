// The rules of the tests' own MIDI port: handles, header sizes and the header
// states that decide MIDIERR_UNPREPARED and MIDIERR_STILLPLAYING, with a
// device that keeps long messages until it is told they are sent.

#include "midi_device/midi_out_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace midi_device;

constexpr UINT kHeaderSize = sizeof(MIDIHDR);

// What reached the device, and whether it sends long messages at once.
class Recorder final : public Device {
 public:
  // UINT is unsigned, so MIDI_MAPPER, which is -1, is written as 4294967295, and the expected
  // lists in the tests below spell it that way.
  void opened(UINT deviceId, DWORD_PTR instance) override {
    calls.push_back("open " + std::to_string(deviceId) + " " + std::to_string(instance));
  }
  void closed() override { calls.push_back("close"); }
  void reset() override { calls.push_back("reset"); }
  void short_message(DWORD message) override {
    calls.push_back("short " + std::to_string(message));
  }
  bool long_message(const std::uint8_t* bytes, DWORD length) override {
    // The length is passed along because MIDI data has no terminator; a zero byte inside it would
    // be kept too.
    calls.push_back("long " + std::string(reinterpret_cast<const char*>(bytes), length));
    // True says the message is already sent, so its header is done when midiOutLongMsg returns.
    // False leaves the header queued until done or midiOutReset releases it.
    return immediate;
  }

  bool immediate = true;
  std::vector<std::string> calls;
};

// Each test runs on a fresh Port, so it starts with a closed port and an empty call list.
struct Port : ::testing::Test {
  HMIDIOUT open() {
    HMIDIOUT handle = nullptr;
    // 5963 is an instance value that must turn up again in the device's "open" entry. A failed
    // expectation here does not end the test.
    EXPECT_EQ(rules.midiOutOpen(&handle, MIDI_MAPPER, 0, 5963, CALLBACK_NULL), MMSYSERR_NOERROR);
    return handle;
  }
  MIDIHDR header_of(char* data, DWORD length) {
    // The braces zero dwFlags, which the tests rely on when they compare the whole flag word. The
    // header only points at the data, so the buffer must outlive it.
    MIDIHDR header{};
    header.lpData = data;
    header.dwBufferLength = length;
    return header;
  }

  // Declared before rules, which refers to it: members are built in this order and destroyed in
  // reverse.
  Recorder device;
  MidiOutRules rules{device};
  // F0 opens and F7 closes a system exclusive message, so length 3 covers a whole one, while
  // length 2 stops short of F7.
  char bytes[4] = {'\xF0', '\x7E', '\xF7', 0};
};

TEST_F(Port, OpensOnePortThroughTheMapperOrDeviceZeroWithoutCallbacks) {
  HMIDIOUT handle = nullptr;
  EXPECT_EQ(rules.midiOutOpen(nullptr, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
  EXPECT_EQ(rules.midiOutOpen(&handle, 1, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  // CALLBACK_FUNCTION, CALLBACK_WINDOW: this port calls back no one.
  EXPECT_EQ(rules.midiOutOpen(&handle, MIDI_MAPPER, 0, 0, 0x00030000u), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(rules.midiOutOpen(&handle, MIDI_MAPPER, 0, 0, 0x00010000u), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(rules.midiOutOpen(&handle, MIDI_MAPPER, 0, 0, 0x00000020u), MMSYSERR_INVALFLAG);
  // The refused calls must neither write a handle nor reach the device.
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(device.calls.empty());

  EXPECT_EQ(rules.midiOutOpen(&handle, 0, 0, 5963, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_NE(handle, nullptr);
  HMIDIOUT second = nullptr;
  EXPECT_EQ(rules.midiOutOpen(&second, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  // One entry only: the second open is refused before the device hears of it.
  EXPECT_EQ(device.calls, std::vector<std::string>{"open 0 5963"});
}

TEST_F(Port, EveryCallRefusesAHandleThatIsNotTheOpenOne) {
  const HMIDIOUT first = open();
  ASSERT_EQ(rules.midiOutClose(first), MMSYSERR_NOERROR);
  // The port is open again while the old handle is tried, so a refusal comes from the handle
  // itself and not from a closed port.
  const HMIDIOUT second = open();
  EXPECT_NE(second, first) << "each opening gives a handle of its own";
  MIDIHDR header = header_of(bytes, 3);
  // The header is never prepared, so the handle has to be checked first: otherwise midiOutLongMsg
  // would answer MIDIERR_UNPREPARED here.
  const std::vector<std::function<MMRESULT(HMIDIOUT)>> calls = {
      [&](HMIDIOUT h) { return rules.midiOutClose(h); },
      [&](HMIDIOUT h) { return rules.midiOutReset(h); },
      [&](HMIDIOUT h) { return rules.midiOutShortMsg(h, 0x90); },
      [&](HMIDIOUT h) { return rules.midiOutPrepareHeader(h, &header, kHeaderSize); },
      [&](HMIDIOUT h) { return rules.midiOutUnprepareHeader(h, &header, kHeaderSize); },
      [&](HMIDIOUT h) { return rules.midiOutLongMsg(h, &header, kHeaderSize); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    for (HMIDIOUT stale : {first, static_cast<HMIDIOUT>(nullptr)}) {
      EXPECT_EQ(calls[i](stale), MMSYSERR_INVALHANDLE);
    }
  }
  EXPECT_EQ(header.dwFlags, 0u);
  // No second "close", and no "reset", "short" or "long": a wrong handle has no effect on the
  // device.
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"open 4294967295 5963", "close", "open 4294967295 5963"}));
}

TEST_F(Port, HeadersMustHoldTheWholeRecordAndBePreparedBeforeTheyAreSent) {
  const HMIDIOUT handle = open();
  MIDIHDR header = header_of(bytes, 3);
  EXPECT_EQ(rules.midiOutPrepareHeader(handle, nullptr, kHeaderSize), MMSYSERR_INVALPARAM);
  EXPECT_EQ(rules.midiOutPrepareHeader(handle, &header, kHeaderSize - 1), MMSYSERR_INVALPARAM);
  MIDIHDR noData = header_of(nullptr, 3);
  EXPECT_EQ(rules.midiOutPrepareHeader(handle, &noData, kHeaderSize), MMSYSERR_INVALPARAM);
  // This header is also unprepared, so the pair of calls fixes the order of the checks: the size
  // comes before the prepared state.
  EXPECT_EQ(rules.midiOutLongMsg(handle, &header, kHeaderSize - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(rules.midiOutLongMsg(handle, &header, kHeaderSize), MIDIERR_UNPREPARED);
  EXPECT_EQ(header.dwFlags, 0u);

  EXPECT_EQ(rules.midiOutPrepareHeader(handle, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(rules.midiOutPrepareHeader(handle, &header, kHeaderSize), MMSYSERR_NOERROR)
      << "preparing again changes nothing";
  EXPECT_EQ(header.dwFlags, MHDR_PREPARED);
  EXPECT_EQ(rules.midiOutLongMsg(handle, &header, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, MHDR_PREPARED | MHDR_DONE) << "sent during the call";
  // The one prepared header carries message after message.
  EXPECT_EQ(rules.midiOutLongMsg(handle, &header, kHeaderSize), MMSYSERR_NOERROR);

  EXPECT_EQ(rules.midiOutUnprepareHeader(handle, &header, kHeaderSize - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(rules.midiOutUnprepareHeader(handle, &header, kHeaderSize), MMSYSERR_NOERROR);
  // Unpreparing clears MHDR_PREPARED alone and leaves MHDR_DONE, which by itself does not allow
  // the header to be sent again.
  EXPECT_EQ(header.dwFlags, MHDR_DONE);
  EXPECT_EQ(rules.midiOutUnprepareHeader(handle, &header, kHeaderSize), MMSYSERR_NOERROR)
      << "unpreparing again changes nothing";
  EXPECT_EQ(rules.midiOutLongMsg(handle, &header, kHeaderSize), MIDIERR_UNPREPARED);
  // Of the five midiOutLongMsg calls only the two accepted ones show up, each with its 3 bytes.
  EXPECT_EQ(device.calls,
            (std::vector<std::string>{"open 4294967295 5963", "long " + std::string(bytes, 3),
                                      "long " + std::string(bytes, 3)}));
}

TEST_F(Port, AHeaderStillBeingSentHoldsTheHeaderAndThePort) {
  // From here the device keeps what it is given, so a header stays in the queue after
  // midiOutLongMsg returns.
  device.immediate = false;
  const HMIDIOUT handle = open();
  MIDIHDR first = header_of(bytes, 3);
  MIDIHDR second = header_of(bytes, 2);
  ASSERT_EQ(rules.midiOutPrepareHeader(handle, &first, kHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(rules.midiOutPrepareHeader(handle, &second, kHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(rules.midiOutLongMsg(handle, &first, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(first.dwFlags, MHDR_PREPARED | MHDR_INQUEUE);
  // While MHDR_INQUEUE is set the header can be neither sent again nor unprepared, and the port
  // cannot be closed.
  EXPECT_EQ(rules.midiOutLongMsg(handle, &first, kHeaderSize), MIDIERR_STILLPLAYING);
  EXPECT_EQ(rules.midiOutUnprepareHeader(handle, &first, kHeaderSize), MIDIERR_STILLPLAYING);
  EXPECT_EQ(rules.midiOutClose(handle), MIDIERR_STILLPLAYING);
  // Another header queues behind it.
  EXPECT_EQ(rules.midiOutLongMsg(handle, &second, kHeaderSize), MMSYSERR_NOERROR);

  // Plays the part of a device that has finished a message: MHDR_INQUEUE gives way to MHDR_DONE,
  // and MHDR_PREPARED stays until the caller unprepares the header.
  rules.done(&first);
  EXPECT_EQ(first.dwFlags, MHDR_PREPARED | MHDR_DONE);
  EXPECT_EQ(rules.midiOutUnprepareHeader(handle, &first, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(rules.midiOutClose(handle), MIDIERR_STILLPLAYING) << "the second is still queued";

  // A reset hands every queued header back done.
  EXPECT_EQ(rules.midiOutReset(handle), MMSYSERR_NOERROR);
  // No done call was made for this header; the reset alone changed its flags, and that frees the
  // port to close.
  EXPECT_EQ(second.dwFlags, MHDR_PREPARED | MHDR_DONE);
  EXPECT_EQ(rules.midiOutUnprepareHeader(handle, &second, kHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(rules.midiOutClose(handle), MMSYSERR_NOERROR);
  EXPECT_FALSE(rules.is_open());
  // Only the last entry matters here: the two refused closes above must not have been the ones
  // that shut the port.
  EXPECT_EQ(device.calls.back(), "close");
}

}  // namespace
