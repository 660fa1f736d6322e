/*
 * Funnels the midiOut* calls through run(), which takes the lock, gets an answer from
 * planned_result() or else from the rules, and hands a Report to answered(). Each call supplies
 * its rule as a lambda, which run() invokes while the caller's arguments are still alive. The
 * rules call back into the sink's Device methods on the same thread.
 */
#include "midi_device/device_midi_out.hpp"

namespace platform::midi_device {

template <typename Rule>
MMRESULT DeviceMidiOut::run(MidiCall call, HMIDIOUT handle, DWORD message, const MIDIHDR* header,
                            Rule rule, const HMIDIOUT* given) {
  // Held through the rule, the device's delivery and answered(). The mutex is not recursive, so an
  // override of those hooks that calls a midiOut* method or open_handles() on this sink would
  // deadlock.
  std::lock_guard lock(mutex_);
  Answer answer;
  if (const std::optional<MMRESULT> planned = planned_result(call)) {
    answer.result = *planned;
  } else {
    answer = rule();
  }
  // Read only after success: a refused open may have been given a null address, and its report
  // keeps the null handle.
  if (given != nullptr && answer.result == MMSYSERR_NOERROR) handle = *given;
  answered(Report{call, handle, message, header, answer.result, answer.breach});
  return answer.result;
}

MMRESULT DeviceMidiOut::midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback,
                                    DWORD_PTR instance, DWORD flags) {
  return run(
      MidiCall::Open, nullptr, 0, nullptr,
      [&] { return rules_.midiOutOpen(handle, deviceId, callback, instance, flags); }, handle);
}

MMRESULT DeviceMidiOut::midiOutClose(HMIDIOUT handle) {
  return run(MidiCall::Close, handle, 0, nullptr, [&] { return rules_.midiOutClose(handle); });
}

MMRESULT DeviceMidiOut::midiOutReset(HMIDIOUT handle) {
  return run(MidiCall::Reset, handle, 0, nullptr, [&] { return rules_.midiOutReset(handle); });
}

MMRESULT DeviceMidiOut::midiOutShortMsg(HMIDIOUT handle, DWORD message) {
  return run(MidiCall::ShortMsg, handle, message, nullptr,
             [&] { return rules_.midiOutShortMsg(handle, message); });
}

// The report is made after the rules have changed the header's flags, so answered() sees MHDR_DONE
// on an accepted message.
MMRESULT DeviceMidiOut::midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  return run(MidiCall::LongMsg, handle, 0, header,
             [&] { return rules_.midiOutLongMsg(handle, header, headerSize); });
}

MMRESULT DeviceMidiOut::midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  return run(MidiCall::PrepareHeader, handle, 0, header,
             [&] { return rules_.midiOutPrepareHeader(handle, header, headerSize); });
}

MMRESULT DeviceMidiOut::midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  return run(MidiCall::UnprepareHeader, handle, 0, header,
             [&] { return rules_.midiOutUnprepareHeader(handle, header, headerSize); });
}

std::size_t DeviceMidiOut::open_handles() const {
  std::lock_guard lock(mutex_);
  return rules_.open_handles();
}

}  // namespace platform::midi_device
