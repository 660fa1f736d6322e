/*
 * Each call is checked before it changes any state or reaches the device. A long message's header
 * joins the queue before the device gets its bytes and leaves through done(), called here when the
 * device finishes at once. Flags and links live in the caller's own records, so a header has to
 * stay in place while queued.
 */
#include "midi_out_rules.hpp"

namespace midi_device {

namespace {

// A header of the size the caller says, which must hold the whole record.
bool usable(const MIDIHDR* header, UINT headerSize) {
  return header != nullptr && headerSize >= sizeof(MIDIHDR);
}

}  // namespace

MMRESULT MidiOutRules::midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR /*callback*/,
                                   DWORD_PTR instance, DWORD flags) {
  if (handle == nullptr) return MMSYSERR_INVALPARAM;
  if (deviceId != 0 && deviceId != MIDI_MAPPER) return MMSYSERR_BADDEVICEID;
  if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL) return MMSYSERR_NOTSUPPORTED;
  if ((flags & ~CALLBACK_TYPEMASK) != 0) return MMSYSERR_INVALFLAG;
  if (open_) return MMSYSERR_ALLOCATED;
  ++openings_;
  // The count makes the handle: 16 for the first opening, 32 for the second, so neither is null or
  // equal to the other.
  handle_ = reinterpret_cast<HMIDIOUT>(openings_ * 16u);
  open_ = true;
  *handle = handle_;
  device_.opened(deviceId, instance);
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutRules::midiOutClose(HMIDIOUT handle) {
  if (!valid(handle)) return MMSYSERR_INVALHANDLE;
  // A refused close leaves the port open; midiOutReset empties the queue first.
  if (queue_ != nullptr) return MIDIERR_STILLPLAYING;
  open_ = false;
  device_.closed();
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutRules::midiOutReset(HMIDIOUT handle) {
  if (!valid(handle)) return MMSYSERR_INVALHANDLE;
  // done() unlinks the head each time, so the loop below ends with an empty queue.
  device_.reset();
  while (queue_ != nullptr) done(queue_);
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutRules::midiOutShortMsg(HMIDIOUT handle, DWORD message) {
  if (!valid(handle)) return MMSYSERR_INVALHANDLE;
  device_.short_message(message);
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutRules::midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (!valid(handle)) return MMSYSERR_INVALHANDLE;
  if (!usable(header, headerSize) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  // Preparing a prepared header again changes nothing.
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutRules::midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (!valid(handle)) return MMSYSERR_INVALHANDLE;
  if (!usable(header, headerSize)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  // Unpreparing a header that is not prepared changes nothing either.
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT MidiOutRules::midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (!valid(handle)) return MMSYSERR_INVALHANDLE;
  if (!usable(header, headerSize)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  // The flag lies in the caller's memory and may have been cleared, so the queue is searched too:
  // linking a header twice would make the chain a loop.
  if ((header->dwFlags & MHDR_INQUEUE) != 0 || queued(header)) return MIDIERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
  header->lpNext = nullptr;
  // Walking the links themselves makes an empty queue no special case.
  MIDIHDR** last = &queue_;
  while (*last != nullptr) last = &(*last)->lpNext;
  *last = header;
  if (device_.long_message(reinterpret_cast<const std::uint8_t*>(header->lpData),
                           header->dwBufferLength)) {
    done(header);
  }
  return MMSYSERR_NOERROR;
}

// A header that is not in the queue is left untouched.
void MidiOutRules::done(MIDIHDR* header) {
  for (MIDIHDR** at = &queue_; *at != nullptr; at = &(*at)->lpNext) {
    if (*at == header) {
      *at = header->lpNext;
      header->lpNext = nullptr;
      // The prepared flag stays, so flags 6 (prepared, queued) become 3 (prepared, done) and the
      // header can be sent again as it is.
      header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
      return;
    }
  }
}

bool MidiOutRules::queued(const MIDIHDR* header) const {
  for (const MIDIHDR* at = queue_; at != nullptr; at = at->lpNext) {
    if (at == header) return true;
  }
  return false;
}

}  // namespace midi_device
