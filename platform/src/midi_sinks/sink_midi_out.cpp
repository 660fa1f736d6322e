/*
 * Checks handles, headers and call order as a device would, then passes each accepted message to
 * the deliver functions of the derived sink. There is one device with one handle, open at most
 * once at a time. Every call that takes that handle locks the mutex before testing it, so a close
 * cannot slip in between the test and the delivery.
 */
#include "midi_sinks/sink_midi_out.hpp"

namespace platform::sinks {

bool SinkMidiOut::is_open(HMIDIOUT handle) const {
  // The handle is compared, never dereferenced; the cast only drops the const this method puts on
  // token_.
  return open_ && handle == reinterpret_cast<HMIDIOUT>(const_cast<char*>(&token_));
}

MMRESULT SinkMidiOut::midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR /*callback*/,
                                  DWORD_PTR /*instance*/, DWORD flags) {
  // Only opens without a callback are taken, since nothing here would ever call one.
  if (handle == nullptr || flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
  if (deviceId != MIDI_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  std::lock_guard lock(mutex_);
  if (open_) return MMSYSERR_ALLOCATED;
  // Runs before open_ is set, so a failure leaves the sink closed, *handle untouched and a later
  // open free to try again.
  if (const MMRESULT prepared = prepare_open(); prepared != MMSYSERR_NOERROR) return prepared;
  open_ = true;
  *handle = reinterpret_cast<HMIDIOUT>(&token_);
  return MMSYSERR_NOERROR;
}

MMRESULT SinkMidiOut::midiOutClose(HMIDIOUT handle) {
  std::lock_guard lock(mutex_);
  if (!is_open(handle)) return MMSYSERR_INVALHANDLE;
  open_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT SinkMidiOut::midiOutReset(HMIDIOUT handle) {
  std::lock_guard lock(mutex_);
  if (!is_open(handle)) return MMSYSERR_INVALHANDLE;
  deliver_reset();
  return MMSYSERR_NOERROR;
}

MMRESULT SinkMidiOut::midiOutShortMsg(HMIDIOUT handle, DWORD message) {
  std::lock_guard lock(mutex_);
  if (!is_open(handle)) return MMSYSERR_INVALHANDLE;
  deliver_short(message);
  return MMSYSERR_NOERROR;
}

MMRESULT SinkMidiOut::midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  std::lock_guard lock(mutex_);
  if (!is_open(handle)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || headerSize != sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  // Checked again although preparing required it, because the caller can change the header in
  // between.
  if (header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  deliver_long(reinterpret_cast<const std::uint8_t*>(header->lpData), header->dwBufferLength);
  // Delivery has returned by now, so the caller finds the header done as soon as this call ends.
  header->dwFlags |= MHDR_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT SinkMidiOut::midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  std::lock_guard lock(mutex_);
  if (!is_open(handle)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || headerSize != sizeof(MIDIHDR) || header->lpData == nullptr) {
    return MMSYSERR_INVALPARAM;
  }
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT SinkMidiOut::midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  std::lock_guard lock(mutex_);
  if (!is_open(handle)) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || headerSize != sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  // Only the prepared mark goes; MHDR_DONE stays as it was.
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

}  // namespace platform::sinks
