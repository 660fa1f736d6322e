/*
 * Vocabulary shared by the service interfaces and their backends: integers, opaque handles, result
 * codes, flag bits and the records passed by pointer. DWORD and LONG stay 32 bits wide on a 64-bit
 * host, while DWORD_PTR, UINT_PTR and HWND grow with the pointer. Each family of results uses 0
 * for success, but MMRESULT is unsigned and HRESULT signed. The sound-device limits near the end
 * are what the acceptance checks compare against.
 */
#pragma once
// The types, constants and records of the services the plug-ins were written
// against, with the names and values those services define.

#include <cstddef>
#include <cstdint>

namespace platform {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using MMRESULT = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;

// Opaque handles: distinct pointer types so that one cannot be passed for another.
struct HMIDIOUT__;
using HMIDIOUT = HMIDIOUT__*;
struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
using HWND = std::uintptr_t;

// ---- multimedia results ----
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// ---- MIDI output ----
inline constexpr UINT MIDI_MAPPER = 0xFFFFFFFFu;
inline constexpr DWORD CALLBACK_NULL = 0x00000000u;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000u;
// The callback type is a three-bit field, not separate bits: mask first, then compare, as in
// (flags & CALLBACK_TYPEMASK) == CALLBACK_FUNCTION.
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000u;

inline constexpr DWORD MHDR_DONE = 0x00000001u;
inline constexpr DWORD MHDR_PREPARED = 0x00000002u;
inline constexpr DWORD MHDR_INQUEUE = 0x00000004u;

// The caller owns the header and the bytes at lpData. The recorder keeps prepared headers by
// address, so a copy of a prepared header is a different header to it.
struct MIDIHDR {
  char* lpData = nullptr;
  DWORD dwBufferLength = 0;
  DWORD dwBytesRecorded = 0;
  DWORD_PTR dwUser = 0;
  DWORD dwFlags = 0;
  MIDIHDR* lpNext = nullptr;
  DWORD_PTR reserved = 0;
  DWORD dwOffset = 0;
  DWORD_PTR dwReserved[8] = {};
};

// ---- multimedia timer ----
inline constexpr UINT TIME_ONESHOT = 0x0000u;
inline constexpr UINT TIME_PERIODIC = 0x0001u;

struct TIMECAPS {
  UINT wPeriodMin = 0;
  UINT wPeriodMax = 0;
};

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                DWORD_PTR dw2);

// ---- kernel ----
inline constexpr UINT GMEM_FIXED = 0x0000u;
inline constexpr UINT GMEM_MOVEABLE = 0x0002u;
inline constexpr UINT GMEM_ZEROINIT = 0x0040u;
inline constexpr UINT GMEM_DDESHARE = 0x2000u;

// ---- sound device ----
inline constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// Read in place from a file's fmt chunk, so it has the file's packed layout.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  // Bytes in one frame, over all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4, so at 44100
  // frames a second nAvgBytesPerSec is 176400.
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
// 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18; without the packing, DWORD alignment would pad this to 20.
static_assert(sizeof(WAVEFORMATEX) == 18);

// With 8-byte pointers this struct takes 16 + 8 = 24 bytes, so sizeof cannot stand in for the
// five-field constant below.
struct DSBUFFERDESC {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwBufferBytes = 0;
  DWORD dwReserved = 0;
  WAVEFORMATEX* lpwfxFormat = nullptr;
};
// A buffer description's dwSize in its five-field form, whatever a pointer's width here.
inline constexpr DWORD DSBUFFERDESC_SIZE_FIVE_FIELDS = 20;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001u;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002u;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020u;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040u;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080u;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000u;

inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001u;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002u;

inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001u;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001u;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002u;
// Status bits combine: a looping buffer that is playing reads 1 | 4 = 5. DSBPLAY_LOOPING is 1, so
// play flags and status bits are not interchangeable.
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004u;

inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;
// Lies below DSBFREQUENCY_MIN, so it cannot be mistaken for a rate, and a range check has to let
// it through separately.
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFFu;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_CENTER = 0;
inline constexpr LONG DSBPAN_RIGHT = 10000;
inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;

inline constexpr HRESULT DS_OK = 0;
// The failure codes have the top bit set, so as a signed HRESULT they are negative and a test for
// < 0 catches them.
inline constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
inline constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);

}  // namespace platform
