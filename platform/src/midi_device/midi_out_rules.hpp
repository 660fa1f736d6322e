#pragma once
// The rules of the midiOut* calls for one MIDI output device, as the system's
// MIDI mapper keeps them: which calls a handle, a header and its flags allow,
// what each refusal answers, and what the header's flags say after each call.
// The device behind them only moves bytes. It needs nothing but the system's
// own types, so anything that stands in for a MIDI device answers by it: the
// platform's sinks, and the tests' own winmm.dll for the shipped plug-in.
//
// Each open gives a handle of its own, usable until it is closed, so that a
// handle kept past its close is told from one in use; several may be open at
// once, as several programs share the system's software synth, so a handle
// that a caller lost never locks the device. Nothing calls back: an open
// asks for CALLBACK_NULL. Long messages are taken whole during the call, so
// no header is left in a queue: MHDR_INQUEUE is seen only on a header that
// its caller marked, and lpNext, which belongs to whoever queues the header,
// is never touched. Nothing here locks; the owner calls it one call at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win_types.hpp"

namespace platform::midi_device {

enum class MidiCall : unsigned {
  Open,
  Close,
  Reset,
  ShortMsg,
  LongMsg,
  PrepareHeader,
  UnprepareHeader,
};
// The system's name of the call ("midiOutOpen").
const char* call_name(MidiCall call);

// What the device does with what the rules let through.
class Device {
 public:
  // At an open the rules allow; any other result than MMSYSERR_NOERROR is the
  // open's, and the device stays closed.
  virtual MMRESULT open_device() { return MMSYSERR_NOERROR; }
  virtual void deliver_short(DWORD message) = 0;
  virtual void deliver_long(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual void deliver_reset() = 0;

 protected:
  ~Device() = default;
};

struct Answer {
  MMRESULT result = MMSYSERR_NOERROR;
  // What the caller did against the calls' contract, when it did: a refusal
  // of its own, or a call the system lets pass without effect (an unprepare
  // of a header that is not prepared). Null for a device's plain answers (no
  // such device, no driver).
  const char* breach = nullptr;
};

class MidiOutRules {
 public:
  explicit MidiOutRules(Device& device) : device_(device) {}
  MidiOutRules(const MidiOutRules&) = delete;
  MidiOutRules& operator=(const MidiOutRules&) = delete;

  Answer midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
  Answer midiOutClose(HMIDIOUT handle);
  Answer midiOutReset(HMIDIOUT handle);
  Answer midiOutShortMsg(HMIDIOUT handle, DWORD message);
  Answer midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
  Answer midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
  Answer midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);

  std::size_t open_handles() const { return open_.size(); }

  // The smallest header size the calls take: the MIDIHDR of before the
  // stream fields (dwOffset and after), which the system still takes. The
  // rules read and write nothing past dwFlags.
  static constexpr UINT kOldestHeaderSize = offsetof(MIDIHDR, dwOffset);

 private:
  // Handles are numbers that point nowhere: the first opening's, and the
  // step from one opening's to the next.
  static constexpr std::uintptr_t kFirstHandle = 0x100;
  static constexpr std::uintptr_t kHandleStep = 0x10;

  Answer usable(HMIDIOUT handle) const;

  Device& device_;
  std::vector<std::uintptr_t> open_;
  std::uintptr_t next_ = kFirstHandle;
};

}  // namespace platform::midi_device
