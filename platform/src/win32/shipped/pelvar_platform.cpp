// PELVAR.dll as shipped stands on the system alone: DirectSound and the
// kernel's tick count, forwarded as they are. It reads no settings and writes
// nothing, and it holds nothing of the MIDI output or the multimedia timer,
// which are SONVEL's.

#include "platform/default_services.hpp"
#include "platform/win32_platform.hpp"

// With the system's headers, so after ours.
#include "../kernel_calls.hpp"

namespace platform {

namespace {

// PELVAR holds no global memory; its kernel has none to give.
class PelvarKernel final : public Kernel {
 public:
  void Sleep(DWORD milliseconds) override { win32::sleep(milliseconds); }
  DWORD GetTickCount() override { return win32::tick_count(); }
  HGLOBAL GlobalAlloc(UINT, SIZE_T) override { return nullptr; }
  void* GlobalLock(HGLOBAL) override { return nullptr; }
  BOOL GlobalUnlock(HGLOBAL) override { return 0; }
  HGLOBAL GlobalFree(HGLOBAL block) override { return block; }
};

// A system without a MIDI driver.
class NoMidiOut final : public MidiOut {
 public:
  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT, DWORD_PTR, DWORD_PTR, DWORD) override {
    if (handle != nullptr) *handle = nullptr;
    return MMSYSERR_NODRIVER;
  }
  MMRESULT midiOutClose(HMIDIOUT) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT midiOutReset(HMIDIOUT) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT midiOutShortMsg(HMIDIOUT, DWORD) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT midiOutLongMsg(HMIDIOUT, MIDIHDR*, UINT) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT midiOutPrepareHeader(HMIDIOUT, MIDIHDR*, UINT) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT midiOutUnprepareHeader(HMIDIOUT, MIDIHDR*, UINT) override {
    return MMSYSERR_INVALHANDLE;
  }
};

// A system whose multimedia timer can do nothing; its clock is the kernel's.
class NoTimer final : public MultimediaTimer {
 public:
  MMRESULT timeGetDevCaps(TIMECAPS*, UINT) override { return TIMERR_NOCANDO; }
  MMRESULT timeBeginPeriod(UINT) override { return TIMERR_NOCANDO; }
  MMRESULT timeEndPeriod(UINT) override { return TIMERR_NOCANDO; }
  UINT timeSetEvent(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT) override { return 0; }
  DWORD timeGetTime() override { return win32::tick_count(); }
};

}  // namespace

Services default_services() {
  // Made at the first call and never destroyed, as the plug-in's own state is.
  static DirectSound* const sound = win32::make_direct_sound().release();
  static Kernel* const kernel = new PelvarKernel;
  static MidiOut* const midi = new NoMidiOut;
  static MultimediaTimer* const timer = new NoTimer;
  return {*midi, *timer, *kernel, *sound};
}

}  // namespace platform
