#include "midi_device/midi_out_rules.hpp"

#include <algorithm>

namespace platform::midi_device {

namespace {

constexpr Answer kDone{};

constexpr Answer refused(MMRESULT result, const char* breach) { return Answer{result, breach}; }

// A larger record that begins with a header is a header too.
bool header_fits(const MIDIHDR* header, UINT headerSize) {
  return header != nullptr && headerSize >= MidiOutRules::kOldestHeaderSize;
}

}  // namespace

const char* call_name(MidiCall call) {
  switch (call) {
    case MidiCall::Open:
      return "midiOutOpen";
    case MidiCall::Close:
      return "midiOutClose";
    case MidiCall::Reset:
      return "midiOutReset";
    case MidiCall::ShortMsg:
      return "midiOutShortMsg";
    case MidiCall::LongMsg:
      return "midiOutLongMsg";
    case MidiCall::PrepareHeader:
      return "midiOutPrepareHeader";
    case MidiCall::UnprepareHeader:
      return "midiOutUnprepareHeader";
  }
  return "midiOut?";
}

Answer MidiOutRules::usable(HMIDIOUT handle) const {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (std::find(open_.begin(), open_.end(), value) != open_.end()) return kDone;
  const bool givenBefore =
      value >= kFirstHandle && value < next_ && (value - kFirstHandle) % kHandleStep == 0;
  return refused(MMSYSERR_INVALHANDLE, givenBefore ? "handle already closed" : "unknown handle");
}

Answer MidiOutRules::midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR /*callback*/,
                                 DWORD_PTR /*instance*/, DWORD flags) {
  if (handle == nullptr) return refused(MMSYSERR_INVALPARAM, "null handle address");
  // The mapper and the one device behind it are the only outputs there are.
  if (deviceId != MIDI_MAPPER && deviceId != 0) return Answer{MMSYSERR_BADDEVICEID};
  // The device never reports back, so a caller that asks it to would wait for
  // ever: a callback is a flag this open does not take, like any other.
  if ((flags & CALLBACK_TYPEMASK) != CALLBACK_NULL) {
    return refused(MMSYSERR_INVALFLAG, "callbacks are not delivered; open with CALLBACK_NULL");
  }
  if (flags != CALLBACK_NULL) return refused(MMSYSERR_INVALFLAG, "flags an output does not take");
  if (const MMRESULT opened = device_.open_device(); opened != MMSYSERR_NOERROR) {
    return Answer{opened};
  }
  open_.push_back(next_);
  *handle = reinterpret_cast<HMIDIOUT>(next_);
  next_ += kHandleStep;
  return kDone;
}

Answer MidiOutRules::midiOutClose(HMIDIOUT handle) {
  if (const Answer answer = usable(handle); answer.result != MMSYSERR_NOERROR) return answer;
  // Headers still prepared are the caller's memory; the closed handle only forgets them.
  open_.erase(std::find(open_.begin(), open_.end(), reinterpret_cast<std::uintptr_t>(handle)));
  return kDone;
}

Answer MidiOutRules::midiOutReset(HMIDIOUT handle) {
  if (const Answer answer = usable(handle); answer.result != MMSYSERR_NOERROR) return answer;
  device_.deliver_reset();
  return kDone;
}

Answer MidiOutRules::midiOutShortMsg(HMIDIOUT handle, DWORD message) {
  if (const Answer answer = usable(handle); answer.result != MMSYSERR_NOERROR) return answer;
  device_.deliver_short(message);
  return kDone;
}

Answer MidiOutRules::midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (const Answer answer = usable(handle); answer.result != MMSYSERR_NOERROR) return answer;
  if (header == nullptr) return refused(MMSYSERR_INVALPARAM, "null header");
  if (!header_fits(header, headerSize)) {
    return refused(MMSYSERR_INVALPARAM, "header size smaller than any MIDIHDR");
  }
  if ((header->dwFlags & MHDR_PREPARED) == 0) {
    return refused(MIDIERR_UNPREPARED, "header not prepared");
  }
  // Preparing refuses a header without data, so this one changed since.
  if (header->lpData == nullptr) return refused(MIDIERR_UNPREPARED, "header without data");
  if ((header->dwFlags & MHDR_INQUEUE) != 0) {
    return refused(MIDIERR_STILLPLAYING, "header still in the queue");
  }
  header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
  // The bytes are taken whole during the call, so the buffer is the caller's
  // again when it returns, and the header says so.
  device_.deliver_long(reinterpret_cast<const std::uint8_t*>(header->lpData),
                       header->dwBufferLength);
  header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
  return kDone;
}

Answer MidiOutRules::midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (const Answer answer = usable(handle); answer.result != MMSYSERR_NOERROR) return answer;
  if (header == nullptr) return refused(MMSYSERR_INVALPARAM, "null header");
  if (!header_fits(header, headerSize)) {
    return refused(MMSYSERR_INVALPARAM, "header size smaller than any MIDIHDR");
  }
  if (header->lpData == nullptr) return refused(MMSYSERR_INVALPARAM, "header without data");
  // As the system does: a second prepare changes nothing and succeeds.
  if ((header->dwFlags & MHDR_PREPARED) != 0)
    return Answer{MMSYSERR_NOERROR, "header already prepared"};
  header->dwFlags = (header->dwFlags & ~(MHDR_DONE | MHDR_INQUEUE)) | MHDR_PREPARED;
  return kDone;
}

Answer MidiOutRules::midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (const Answer answer = usable(handle); answer.result != MMSYSERR_NOERROR) return answer;
  if (header == nullptr) return refused(MMSYSERR_INVALPARAM, "null header");
  if (!header_fits(header, headerSize)) {
    return refused(MMSYSERR_INVALPARAM, "header size smaller than any MIDIHDR");
  }
  // As the system does: unpreparing what is not prepared changes nothing and succeeds.
  if ((header->dwFlags & MHDR_PREPARED) == 0)
    return Answer{MMSYSERR_NOERROR, "header not prepared"};
  if ((header->dwFlags & MHDR_INQUEUE) != 0) {
    return refused(MIDIERR_STILLPLAYING, "header still in the queue");
  }
  header->dwFlags &= ~MHDR_PREPARED;
  return kDone;
}

}  // namespace platform::midi_device
