/*
 * Puts any MidiOut implementation through fixed tables of calls and checks each return value, and
 * where a row asks for it the header's flags, against the rules of the Windows MIDI output. A
 * Runner plays the rows in order and carries handles and one header from row to row, so a row's
 * expectation depends on those before it. A sink with a driver runs two tables, each with a Runner
 * of its own; one without runs a shorter table in which nothing opens.
 */
#include "tests/support/midi_out_contract.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace midi_contract {

namespace {

using namespace platform;

enum class Call { Open, Close, Reset, Short, Long, Prepare, Unprepare };
// Which handle a call names: the first or the second open's, one never
// given, or none at all.
enum class Handle { First, Second, Never, None };
// Plain is one header that keeps its flags from step to step. The kinds without data and the
// larger record are set up again at each use, so nothing a call does to them carries over.
enum class Header { Plain, WithoutData, PreparedWithoutData, Null, InALargerRecord };
// The MIDIHDR's own size; that of the MIDIHDR of before the stream fields
// (dwOffset and after), which the system still takes; one byte short of that.
enum class Size { Exact, Oldest, ShortOfTheOldest };

// Marks a row whose flags are not compared.
constexpr DWORD kAnyFlags = 0xFFFFFFFFu;
// A flag of the MIDI input's open (MIDI_IO_STATUS), none of the output's.
constexpr DWORD kNotAnOutputFlag = 0x00000020u;

// The rows name only what differs from these defaults: the first handle, the plain header, its
// full size, no flags set beforehand and flags afterwards unchecked.
struct Step {
  const char* what;
  Call call;
  MMRESULT expected;
  // For an open, where the new handle is stored; for the other calls, which handle is passed.
  Handle handle = Handle::First;
  Header header = Header::Plain;
  Size size = Size::Exact;
  // Set on the header before the call, as a caller may.
  DWORD setFirst = 0;
  // The header's flags after the call.
  DWORD flagsAfter = kAnyFlags;
  // Open: the device asked for, the flags, and whether the handle's address is given.
  UINT device = MIDI_MAPPER;
  DWORD openFlags = CALLBACK_NULL;
  // When false, the open is given a null pointer in place of somewhere to put the handle.
  bool handleAddress = true;
};

constexpr DWORD kPrepared = MHDR_PREPARED;
// Flags are read as soon as the call returns, so a sink must be done with a long message by then:
// done is set and the queue flag is clear.
constexpr DWORD kSent = MHDR_PREPARED | MHDR_DONE;

// A device there is: the system's rules, call by call. Opens go to the first
// handle, then the second.
const Step kWithDriver[] = {
    {.what = "open without an address for the handle",
     .call = Call::Open,
     .expected = MMSYSERR_INVALPARAM,
     .handle = Handle::None,
     .handleAddress = false},
    {.what = "open a device that is not there",
     .call = Call::Open,
     .expected = MMSYSERR_BADDEVICEID,
     .device = 7},
    {.what = "open asking for a callback",
     .call = Call::Open,
     .expected = MMSYSERR_INVALFLAG,
     .openFlags = CALLBACK_FUNCTION},
    {.what = "open with a flag an output does not take",
     .call = Call::Open,
     .expected = MMSYSERR_INVALFLAG,
     .openFlags = kNotAnOutputFlag},
    {.what = "open the mapper", .call = Call::Open, .expected = MMSYSERR_NOERROR},
    {.what = "open the mapper again beside it",
     .call = Call::Open,
     .expected = MMSYSERR_NOERROR,
     .handle = Handle::Second},
    {.what = "short message", .call = Call::Short, .expected = MMSYSERR_NOERROR},
    {.what = "short message on a handle never given",
     .call = Call::Short,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::Never},
    {.what = "long message through an unprepared header",
     .call = Call::Long,
     .expected = MIDIERR_UNPREPARED,
     .flagsAfter = 0},
    {.what = "prepare no header",
     .call = Call::Prepare,
     .expected = MMSYSERR_INVALPARAM,
     .header = Header::Null},
    {.what = "prepare with a size short of the oldest MIDIHDR",
     .call = Call::Prepare,
     .expected = MMSYSERR_INVALPARAM,
     .size = Size::ShortOfTheOldest,
     .flagsAfter = 0},
    {.what = "prepare a header without data",
     .call = Call::Prepare,
     .expected = MMSYSERR_INVALPARAM,
     .header = Header::WithoutData},
    {.what = "prepare",
     .call = Call::Prepare,
     .expected = MMSYSERR_NOERROR,
     .flagsAfter = kPrepared},
    {.what = "prepare again",
     .call = Call::Prepare,
     .expected = MMSYSERR_NOERROR,
     .flagsAfter = kPrepared},
    {.what = "long message with a size short of the oldest MIDIHDR",
     .call = Call::Long,
     .expected = MMSYSERR_INVALPARAM,
     .size = Size::ShortOfTheOldest,
     .flagsAfter = kPrepared},
    {.what = "long message", .call = Call::Long, .expected = MMSYSERR_NOERROR, .flagsAfter = kSent},
    {.what = "long message again, not prepared again",
     .call = Call::Long,
     .expected = MMSYSERR_NOERROR,
     .flagsAfter = kSent},
    {.what = "long message with the oldest MIDIHDR's size",
     .call = Call::Long,
     .expected = MMSYSERR_NOERROR,
     .size = Size::Oldest,
     .flagsAfter = kSent},
    {.what = "long message through a record that begins with the header",
     .call = Call::Long,
     .expected = MMSYSERR_NOERROR,
     .header = Header::InALargerRecord},
    {.what = "long message through a prepared header whose data went away",
     .call = Call::Long,
     .expected = MIDIERR_UNPREPARED,
     .header = Header::PreparedWithoutData,
     .flagsAfter = kPrepared},
    {.what = "long message through a header still in the queue",
     .call = Call::Long,
     .expected = MIDIERR_STILLPLAYING,
     .setFirst = MHDR_INQUEUE,
     .flagsAfter = kSent | MHDR_INQUEUE},
    {.what = "unprepare a header still in the queue",
     .call = Call::Unprepare,
     .expected = MIDIERR_STILLPLAYING,
     .setFirst = MHDR_INQUEUE,
     .flagsAfter = kSent | MHDR_INQUEUE},
    {.what = "no header to send",
     .call = Call::Long,
     .expected = MMSYSERR_INVALPARAM,
     .header = Header::Null},
    {.what = "reset", .call = Call::Reset, .expected = MMSYSERR_NOERROR},
    {.what = "reset a handle never given",
     .call = Call::Reset,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::Never},
    {.what = "close the first, its header still prepared",
     .call = Call::Close,
     .expected = MMSYSERR_NOERROR},
    {.what = "short message on the closed handle",
     .call = Call::Short,
     .expected = MMSYSERR_INVALHANDLE},
    {.what = "reset the closed handle", .call = Call::Reset, .expected = MMSYSERR_INVALHANDLE},
    {.what = "long message on the closed handle",
     .call = Call::Long,
     .expected = MMSYSERR_INVALHANDLE},
    {.what = "prepare on the closed handle",
     .call = Call::Prepare,
     .expected = MMSYSERR_INVALHANDLE},
    {.what = "unprepare on the closed handle",
     .call = Call::Unprepare,
     .expected = MMSYSERR_INVALHANDLE},
    {.what = "close the closed handle", .call = Call::Close, .expected = MMSYSERR_INVALHANDLE},
    {.what = "short message on the second",
     .call = Call::Short,
     .expected = MMSYSERR_NOERROR,
     .handle = Handle::Second},
    {.what = "close no handle",
     .call = Call::Close,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
    {.what = "close the second",
     .call = Call::Close,
     .expected = MMSYSERR_NOERROR,
     .handle = Handle::Second},
};

// A fresh header's life on a handle of its own: prepared, sent, unprepared,
// what an unprepared header then gets, and prepared anew.
const Step kHeaderAfterTheQueue[] = {
    {.what = "open device 0", .call = Call::Open, .expected = MMSYSERR_NOERROR, .device = 0},
    {.what = "prepare with the oldest MIDIHDR's size",
     .call = Call::Prepare,
     .expected = MMSYSERR_NOERROR,
     .size = Size::Oldest,
     .flagsAfter = kPrepared},
    {.what = "long message", .call = Call::Long, .expected = MMSYSERR_NOERROR, .flagsAfter = kSent},
    {.what = "unprepare",
     .call = Call::Unprepare,
     .expected = MMSYSERR_NOERROR,
     .flagsAfter = MHDR_DONE},
    {.what = "unprepare what is not prepared",
     .call = Call::Unprepare,
     .expected = MMSYSERR_NOERROR,
     .flagsAfter = MHDR_DONE},
    {.what = "unprepare what is not prepared, marked as in the queue",
     .call = Call::Unprepare,
     .expected = MMSYSERR_NOERROR,
     .setFirst = MHDR_INQUEUE,
     .flagsAfter = MHDR_DONE | MHDR_INQUEUE},
    {.what = "long message through the unprepared header",
     .call = Call::Long,
     .expected = MIDIERR_UNPREPARED,
     .flagsAfter = MHDR_DONE},
    {.what = "unprepare with a size short of the oldest MIDIHDR",
     .call = Call::Unprepare,
     .expected = MMSYSERR_INVALPARAM,
     .size = Size::ShortOfTheOldest},
    {.what = "prepare what came back done, marked as in the queue",
     .call = Call::Prepare,
     .expected = MMSYSERR_NOERROR,
     .setFirst = MHDR_INQUEUE,
     .flagsAfter = kPrepared},
    {.what = "unprepare with the oldest MIDIHDR's size",
     .call = Call::Unprepare,
     .expected = MMSYSERR_NOERROR,
     .size = Size::Oldest,
     .flagsAfter = 0},
    {.what = "close", .call = Call::Close, .expected = MMSYSERR_NOERROR},
};

// No device to deliver to: nothing opens, so no call has a handle.
const Step kWithoutDriver[] = {
    {.what = "open without an address for the handle",
     .call = Call::Open,
     .expected = MMSYSERR_INVALPARAM,
     .handle = Handle::None,
     .handleAddress = false},
    {.what = "open the mapper", .call = Call::Open, .expected = MMSYSERR_NODRIVER},
    {.what = "short message",
     .call = Call::Short,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
    {.what = "reset",
     .call = Call::Reset,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
    {.what = "prepare",
     .call = Call::Prepare,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
    {.what = "long message",
     .call = Call::Long,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
    {.what = "unprepare",
     .call = Call::Unprepare,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
    {.what = "close",
     .call = Call::Close,
     .expected = MMSYSERR_INVALHANDLE,
     .handle = Handle::None},
};

// The General MIDI System On message: harmless to any synth that hears it.
std::array<char, 6> gm_system_on() { return {'\xF0', '\x7E', '\x7F', '\x09', '\x01', '\xF7'}; }

// Keeps what must survive between steps: the handles opened so far and the plain header with its
// flags. plain_.lpData points into data_, and the handle never given is the runner's own address,
// so a Runner should stay where it was built and not be copied.
class Runner {
 public:
  explicit Runner(MidiOut& midi) : midi_(midi) {
    plain_.lpData = data_.data();
    plain_.dwBufferLength = static_cast<DWORD>(data_.size());
    larger_.header = plain_;
  }

  // Sets up the header, makes the one call, compares the result and flags, then takes the row's
  // extra flags off again. Failures are EXPECTs, so one wrong answer does not hide those of the
  // later rows.
  void run(const Step& step) {
    SCOPED_TRACE(step.what);
    MIDIHDR* header = header_for(step.header);
    // Added to the flags already there, not put in their place: the row with a header in the queue
    // expects prepared, done and in the queue together.
    if (header != nullptr) header->dwFlags |= step.setFirst;
    const UINT size = size_of(step.size);
    HMIDIOUT handle = handle_for(step.handle);
    MMRESULT got = 0;
    switch (step.call) {
      case Call::Open: {
        // Starts as null so that a failed open can be seen to have left it alone.
        HMIDIOUT opened = nullptr;
        got = midi_.midiOutOpen(step.handleAddress ? &opened : nullptr, step.device, 0, 5963,
                                step.openFlags);
        if (got == MMSYSERR_NOERROR) {
          EXPECT_NE(opened, nullptr);
          // Closed handles stay in given_, so an open that gave out an earlier value again would
          // fail here too.
          for (HMIDIOUT given : given_) {
            EXPECT_NE(opened, given) << "every open its own handle";
          }
          // Kept after the close as well, which is how the rows on a closed handle get a value
          // that was once good.
          given_.push_back(opened);
          (step.handle == Handle::Second ? second_ : first_) = opened;
        } else {
          EXPECT_EQ(opened, nullptr) << "no handle from a failed open";
        }
        break;
      }
      case Call::Close:
        got = midi_.midiOutClose(handle);
        break;
      case Call::Reset:
        got = midi_.midiOutReset(handle);
        break;
      case Call::Short:
        got = midi_.midiOutShortMsg(handle, 0x0040B0u);
        break;
      case Call::Long:
        got = midi_.midiOutLongMsg(handle, header, size);
        break;
      case Call::Prepare:
        got = midi_.midiOutPrepareHeader(handle, header, size);
        break;
      case Call::Unprepare:
        got = midi_.midiOutUnprepareHeader(handle, header, size);
        break;
    }
    EXPECT_EQ(got, step.expected);
    if (header != nullptr) {
      // Checked after failed calls too: a refused prepare, for instance, must leave the flags at
      // 0.
      if (step.flagsAfter != kAnyFlags) {
        EXPECT_EQ(header->dwFlags, step.flagsAfter);
      }
      // The queue flag was only pretended. Left on plain_, it would make the next long message
      // answer MIDIERR_STILLPLAYING; what the call itself set, such as done, remains.
      header->dwFlags &= ~step.setFirst;
    }
  }

 private:
  MIDIHDR* header_for(Header kind) {
    switch (kind) {
      case Header::Plain:
        // The same object each time, which is why prepare, prepare again and long message work as
        // a sequence.
        return &plain_;
      case Header::WithoutData:
        // All zero, so it has neither a data pointer nor a length.
        noData_ = MIDIHDR{};
        return &noData_;
      case Header::PreparedWithoutData:
        noData_ = MIDIHDR{};
        // Set by hand, since a real prepare refuses a header without data. The send must then fail
        // because of the missing data, not the missing flag.
        noData_.dwFlags = MHDR_PREPARED;
        return &noData_;
      case Header::Null:
        return nullptr;
      case Header::InALargerRecord:
        // Copied at the moment of use, so it has the flags plain_ has by then; in the table that
        // is after a prepare, and the send is accepted.
        larger_.header = plain_;
        return &larger_.header;
    }
    return nullptr;
  }

  static UINT size_of(Size size) {
    // Taken from the field's offset, so it follows the pointer width of the build. In the 32-bit
    // Windows layout seven 4-byte fields come before dwOffset: the oldest size is 28, and 27 is
    // one too short.
    constexpr auto oldest = static_cast<UINT>(offsetof(MIDIHDR, dwOffset));
    switch (size) {
      case Size::Exact:
        return static_cast<UINT>(sizeof(MIDIHDR));
      case Size::Oldest:
        return oldest;
      case Size::ShortOfTheOldest:
        return oldest - 1;
    }
    return 0;
  }

  HMIDIOUT handle_for(Handle which) const {
    switch (which) {
      case Handle::First:
        // Null until the first open succeeds, and not cleared by a close.
        return first_;
      case Handle::Second:
        return second_;
      case Handle::Never:
        // An address no sink gave out: one of the runner's own.
        return reinterpret_cast<HMIDIOUT>(const_cast<Runner*>(this));
      case Handle::None:
        return nullptr;
    }
    return nullptr;
  }

  // Held by reference: the subject that owns it must outlive the runner.
  MidiOut& midi_;
  std::array<char, 6> data_ = gm_system_on();
  MIDIHDR plain_{};
  MIDIHDR noData_{};
  // A caller's record of its own that begins with the header.
  struct {
    // Must stay the first member, so that the header's address is also the record's, as in a
    // caller that extends MIDIHDR with fields of its own.
    MIDIHDR header{};
    DWORD_PTR more[4] = {};
  } larger_;
  HMIDIOUT first_ = nullptr;
  HMIDIOUT second_ = nullptr;
  std::vector<HMIDIOUT> given_;
};

}  // namespace

// Becomes part of the test's name. GoogleTest takes only letters, digits and underscores there and
// no duplicates, so sink names have to keep to that.
std::string sink_name(const testing::TestParamInfo<Sink>& info) { return info.param.name; }

// GoogleTest finds this through the namespace of Sink and prints the name in failure messages,
// where it would otherwise dump the object's bytes.
void PrintTo(const Sink& sink, std::ostream* out) { *out << sink.name; }

TEST_P(MidiOutContract, EveryCallAnswersAsTheSystemsMidiDeviceDoes) {
  // Made anew for each sink, so no handle or header is left over from another run.
  const std::unique_ptr<Subject> subject = GetParam().make();
  Runner runner(subject->midi());
  // Without a driver no open can succeed, so the other tables, which need a handle, are left out.
  if (!GetParam().hasDriver) {
    for (const Step& step : kWithoutDriver) runner.run(step);
    return;
  }
  for (const Step& step : kWithDriver) runner.run(step);
  // A second Runner on the same subject, because the first one's header is still marked prepared
  // and done, while this table starts from a header with no flags. Both earlier handles are closed
  // by now.
  Runner afresh(subject->midi());
  for (const Step& step : kHeaderAfterTheQueue) afresh.run(step);
}

}  // namespace midi_contract
