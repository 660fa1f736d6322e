#pragma once
// The rules by which the system's midiOut* calls answer, for one MIDI output
// port: which handle is open, which header is prepared, queued or done, and
// what each call gives for a bad handle, a short header or a header in the
// wrong state. What passes the rules goes on to a device, which only moves
// bytes. One caller at a time: whoever shares an instance between threads
// holds a lock around every call.

#include <cstdint>

#include "platform/win_types.hpp"

namespace midi_device {

using platform::DWORD;
using platform::DWORD_PTR;
using platform::HMIDIOUT;
using platform::MIDIHDR;
using platform::MMRESULT;
using platform::UINT;

using platform::CALLBACK_NULL;
using platform::MHDR_DONE;
using platform::MHDR_INQUEUE;
using platform::MHDR_PREPARED;
using platform::MIDI_MAPPER;
using platform::MIDIERR_STILLPLAYING;
using platform::MIDIERR_UNPREPARED;
using platform::MMSYSERR_ALLOCATED;
using platform::MMSYSERR_BADDEVICEID;
using platform::MMSYSERR_INVALHANDLE;
using platform::MMSYSERR_INVALPARAM;
using platform::MMSYSERR_NOERROR;

// The calls' results that the project's records do not name.
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000u;

// What receives the messages that the rules let through.
class Device {
 public:
  virtual ~Device() = default;
  virtual void opened(UINT deviceId, DWORD_PTR instance) = 0;
  virtual void closed() = 0;
  virtual void reset() = 0;
  virtual void short_message(DWORD message) = 0;
  // The header's bytes; true when the device is done with them by the time
  // it returns, false when it still sends them and will say so through
  // MidiOutRules::done().
  virtual bool long_message(const std::uint8_t* bytes, DWORD length) = 0;
};

class MidiOutRules {
 public:
  explicit MidiOutRules(Device& device) : device_(device) {}

  // One port: device 0, or the mapper, which leads to it. It calls back no
  // one (CALLBACK_NULL), so no other callback type is taken.
  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags);
  // Refused while a long message is still being sent.
  MMRESULT midiOutClose(HMIDIOUT handle);
  // Every queued header comes back done.
  MMRESULT midiOutReset(HMIDIOUT handle);
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message);
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);

  // The device has sent the header's bytes.
  void done(MIDIHDR* header);

  bool is_open() const { return open_; }

 private:
  bool valid(HMIDIOUT handle) const { return open_ && handle == handle_; }

  bool queued(const MIDIHDR* header) const;

  Device& device_;
  bool open_ = false;
  // Each opening gives a handle of its own, so that one kept from an earlier
  // opening is told apart.
  HMIDIOUT handle_ = nullptr;
  std::uintptr_t openings_ = 0;
  // The headers the device still sends, oldest first, chained through their
  // lpNext as a driver chains them.
  MIDIHDR* queue_ = nullptr;
};

}  // namespace midi_device
