#include "platform/win32_platform.hpp"

// The system's headers come after ours: they define macros named like the
// constants that ours declare.
#include <windows.h>
// The multimedia and sound headers build on windows.h.
#include <mmsystem.h>

namespace platform::win32 {

namespace {

// Handles and headers cross unchanged: ours agree with the system's in size
// and layout (types_agree.cpp).
::HMIDIOUT theirs(HMIDIOUT handle) { return reinterpret_cast<::HMIDIOUT>(handle); }
::LPMIDIHDR theirs(MIDIHDR* header) { return reinterpret_cast<::LPMIDIHDR>(header); }

class SystemMidiOut final : public MidiOut {
 public:
  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) override {
    if (handle == nullptr) return ::midiOutOpen(nullptr, deviceId, callback, instance, flags);
    ::HMIDIOUT opened = theirs(*handle);
    const MMRESULT result = ::midiOutOpen(&opened, deviceId, callback, instance, flags);
    *handle = reinterpret_cast<HMIDIOUT>(opened);
    return result;
  }
  MMRESULT midiOutClose(HMIDIOUT handle) override { return ::midiOutClose(theirs(handle)); }
  MMRESULT midiOutReset(HMIDIOUT handle) override { return ::midiOutReset(theirs(handle)); }
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) override {
    return ::midiOutShortMsg(theirs(handle), message);
  }
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return ::midiOutLongMsg(theirs(handle), theirs(header), headerSize);
  }
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return ::midiOutPrepareHeader(theirs(handle), theirs(header), headerSize);
  }
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return ::midiOutUnprepareHeader(theirs(handle), theirs(header), headerSize);
  }
};

}  // namespace

std::unique_ptr<MidiOut> make_midi_out() { return std::make_unique<SystemMidiOut>(); }

}  // namespace platform::win32
