#pragma once
// The operating-system services that the plug-ins call, one interface per
// service, with the calls' own names, arguments and results. A plug-in instance
// is built with a Services bundle and calls nothing else of the system.

#include <cstdint>

#include "platform/win_types.hpp"

namespace platform {

// MIDI output through the MIDI mapper.
class MidiOut {
 public:
  virtual ~MidiOut() = default;
  virtual MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback,
                               DWORD_PTR instance, DWORD flags) = 0;
  virtual MMRESULT midiOutClose(HMIDIOUT handle) = 0;
  virtual MMRESULT midiOutReset(HMIDIOUT handle) = 0;
  virtual MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) = 0;
  virtual MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) = 0;
  virtual MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) = 0;
  virtual MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) = 0;
};

// The multimedia timer. A one-shot's callback runs once, on the timer's thread.
class MultimediaTimer {
 public:
  virtual ~MultimediaTimer() = default;
  virtual MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT capsSize) = 0;
  virtual MMRESULT timeBeginPeriod(UINT periodMs) = 0;
  virtual MMRESULT timeEndPeriod(UINT periodMs) = 0;
  // Gives a timer identifier, or 0 on failure.
  virtual UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback,
                            DWORD_PTR user, UINT eventType) = 0;
  // Milliseconds as a 32-bit count that wraps.
  virtual DWORD timeGetTime() = 0;
};

// The few kernel calls: sleep, tick count and global memory.
class Kernel {
 public:
  virtual ~Kernel() = default;
  virtual void Sleep(DWORD milliseconds) = 0;
  virtual DWORD GetTickCount() = 0;
  virtual HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) = 0;
  virtual void* GlobalLock(HGLOBAL block) = 0;
  virtual BOOL GlobalUnlock(HGLOBAL block) = 0;
  // Gives null on success, the block itself on failure.
  virtual HGLOBAL GlobalFree(HGLOBAL block) = 0;
};

// A sound buffer, reference counted: the creator holds one reference.
class IDirectSoundBuffer {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* region1Bytes,
                       void** region2, DWORD* region2Bytes, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* region1, DWORD region1Bytes, void* region2,
                         DWORD region2Bytes) = 0;

 protected:
  // Released only through Release.
  virtual ~IDirectSoundBuffer() = default;
};

// The sound device, reference counted like its buffers.
class IDirectSound {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                    void* outer) = 0;
  virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                       IDirectSoundBuffer** duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

 protected:
  virtual ~IDirectSound() = default;
};

// The entry point that makes the default sound device.
class DirectSound {
 public:
  virtual ~DirectSound() = default;
  // deviceGuid null selects the default device. 0 on success.
  virtual HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** device,
                                    void* outer) = 0;
};

// What one plug-in instance is built with.
struct Services {
  MidiOut& midi;
  MultimediaTimer& timer;
  Kernel& kernel;
  DirectSound& sound;
};

// A source of output that runs with time (a software synth, a mixer). On the
// simulated clock it is told how far time has come before anything due at that
// moment happens, so it renders exactly the samples of the time that passed.
class TimeFollower {
 public:
  virtual ~TimeFollower() = default;
  virtual void advance_to(std::uint64_t nowMs) = 0;
};

// The time at which a sink takes a message: virtual on the simulated platform,
// monotonic on the real one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_us() const = 0;
};

}  // namespace platform
