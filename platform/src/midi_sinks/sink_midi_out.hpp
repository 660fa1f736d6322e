#pragma once
// What a device does with handles and headers, shared by the simple sinks; the
// sinks themselves only say what becomes of a message.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/services.hpp"

namespace platform::sinks {

// The base is virtual so that a sink can also take on a public interface that
// is itself a MidiOut.
class SinkMidiOut : public virtual MidiOut {
 public:
  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) override;
  MMRESULT midiOutClose(HMIDIOUT handle) override;
  MMRESULT midiOutReset(HMIDIOUT handle) override;
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) override;
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override;
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override;
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override;

 protected:
  // Called under the sink's lock at each open; any other result than
  // MMSYSERR_NOERROR is the open's, and the sink stays closed.
  virtual MMRESULT prepare_open() { return MMSYSERR_NOERROR; }
  // Called under the sink's lock, so deliveries never interleave.
  virtual void deliver_short(DWORD message) = 0;
  virtual void deliver_long(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual void deliver_reset() = 0;

 private:
  bool is_open(HMIDIOUT handle) const;

  std::mutex mutex_;
  bool open_ = false;
  // Its address is the value of the one handle given out.
  char token_ = 0;
};

}  // namespace platform::sinks
