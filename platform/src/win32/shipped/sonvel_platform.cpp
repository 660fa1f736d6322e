// SONVEL.dll as shipped stands on the system alone: the MIDI mapper, the
// multimedia timer and the kernel calls its exports make, forwarded as they
// are. It reads no settings and writes nothing, and it holds nothing of the
// sound device, which is PELVAR's.

#include "platform/default_services.hpp"
#include "platform/win32_platform.hpp"

// With the system's headers, so after ours.
#include "../kernel_calls.hpp"
// The multimedia header builds on windows.h.
#include <mmsystem.h>

namespace platform {

namespace {

class SonvelKernel final : public Kernel {
 public:
  void Sleep(DWORD milliseconds) override { win32::sleep(milliseconds); }
  // SONVEL makes no GetTickCount call; the multimedia timer counts the same
  // milliseconds since the system started, without a second import.
  DWORD GetTickCount() override { return ::timeGetTime(); }
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override {
    return win32::global_alloc(flags, bytes);
  }
  void* GlobalLock(HGLOBAL block) override { return win32::global_lock(block); }
  BOOL GlobalUnlock(HGLOBAL block) override { return win32::global_unlock(block); }
  HGLOBAL GlobalFree(HGLOBAL block) override { return win32::global_free(block); }
};

// A system without the sound device's driver.
class NoDirectSound final : public DirectSound {
 public:
  HRESULT DirectSoundCreate(const void*, IDirectSound** device, void*) override {
    if (device != nullptr) *device = nullptr;
    return DSERR_NODRIVER;
  }
};

}  // namespace

Services default_services() {
  // Made at the first call, never destroyed: a one-shot may still fire while
  // the process ends.
  static MidiOut* const midi = win32::make_midi_out().release();
  static MultimediaTimer* const timer = win32::make_timer().release();
  static Kernel* const kernel = new SonvelKernel;
  static DirectSound* const sound = new NoDirectSound;
  return {*midi, *timer, *kernel, *sound};
}

}  // namespace platform
