// The project's own declarations of the system's types and constants must
// agree with the system's headers, because the backend hands records and
// values across unchanged. Everything here is checked at compile time.

#include <cstddef>
#include <type_traits>

#include "platform/win_types.hpp"

// Each constant is captured under a name of its own before the system's
// headers define macros with the constants' names.
#define PLATFORM_CONSTANTS(X) \
  X(MMSYSERR_NOERROR);        \
  X(MMSYSERR_ERROR);          \
  X(MMSYSERR_BADDEVICEID);    \
  X(MMSYSERR_ALLOCATED);      \
  X(MMSYSERR_INVALHANDLE);    \
  X(MMSYSERR_NODRIVER);       \
  X(MMSYSERR_NOMEM);          \
  X(MMSYSERR_INVALFLAG);      \
  X(MMSYSERR_INVALPARAM);     \
  X(MIDIERR_UNPREPARED);      \
  X(MIDIERR_STILLPLAYING);    \
  X(TIMERR_NOERROR);          \
  X(TIMERR_NOCANDO);          \
  X(MIDI_MAPPER);             \
  X(CALLBACK_NULL);           \
  X(CALLBACK_FUNCTION);       \
  X(CALLBACK_TYPEMASK);       \
  X(MHDR_DONE);               \
  X(MHDR_PREPARED);           \
  X(MHDR_INQUEUE);            \
  X(TIME_ONESHOT);            \
  X(TIME_PERIODIC);           \
  X(GMEM_FIXED);              \
  X(GMEM_MOVEABLE);           \
  X(GMEM_ZEROINIT);           \
  X(GMEM_DDESHARE);           \
  X(WAVE_FORMAT_PCM);         \
  X(DSBCAPS_PRIMARYBUFFER);   \
  X(DSBCAPS_STATIC);          \
  X(DSBCAPS_CTRLFREQUENCY);   \
  X(DSBCAPS_CTRLPAN);         \
  X(DSBCAPS_CTRLVOLUME);      \
  X(DSBCAPS_GLOBALFOCUS);     \
  X(DSSCL_NORMAL);            \
  X(DSSCL_PRIORITY);          \
  X(DSBPLAY_LOOPING);         \
  X(DSBSTATUS_PLAYING);       \
  X(DSBSTATUS_BUFFERLOST);    \
  X(DSBSTATUS_LOOPING);       \
  X(DSBFREQUENCY_MIN);        \
  X(DSBFREQUENCY_MAX);        \
  X(DSBFREQUENCY_ORIGINAL);   \
  X(DSBSIZE_MIN);             \
  X(DSBSIZE_MAX);             \
  X(DSBPAN_LEFT);             \
  X(DSBPAN_CENTER);           \
  X(DSBPAN_RIGHT);            \
  X(DSBVOLUME_MIN);           \
  X(DSBVOLUME_MAX);           \
  X(DS_OK);                   \
  X(DSERR_GENERIC);           \
  X(DSERR_OUTOFMEMORY);       \
  X(DSERR_INVALIDPARAM);      \
  X(DSERR_BADFORMAT);         \
  X(DSERR_INVALIDCALL);       \
  X(DSERR_NODRIVER);          \
  X(DSERR_UNSUPPORTED);       \
  X(DSERR_CONTROLUNAVAIL);

namespace ours {
#define PLATFORM_CAPTURE(name) constexpr auto name##_ = platform::name
PLATFORM_CONSTANTS(PLATFORM_CAPTURE)
#undef PLATFORM_CAPTURE
}  // namespace ours

#include <windows.h>
// windows.h first: the multimedia and sound headers build on it.
#include <dsound.h>
#include <mmsystem.h>

#define PLATFORM_AGREE(name)                                                                      \
  static_assert(ours::name##_ == static_cast<std::remove_const_t<decltype(ours::name##_)>>(name), \
                #name)
PLATFORM_CONSTANTS(PLATFORM_AGREE)
#undef PLATFORM_AGREE

namespace {

// Same width and signedness: a value means the same on both sides.
template <typename Ours, typename Theirs>
constexpr bool same_integer() {
  return sizeof(Ours) == sizeof(Theirs) && std::is_signed_v<Ours> == std::is_signed_v<Theirs>;
}
static_assert(same_integer<platform::BYTE, ::BYTE>());
static_assert(same_integer<platform::WORD, ::WORD>());
static_assert(same_integer<platform::DWORD, ::DWORD>());
static_assert(same_integer<platform::UINT, ::UINT>());
static_assert(same_integer<platform::LONG, ::LONG>());
static_assert(same_integer<platform::ULONG, ::ULONG>());
static_assert(same_integer<platform::BOOL, ::BOOL>());
static_assert(same_integer<platform::HRESULT, ::HRESULT>());
static_assert(same_integer<platform::MMRESULT, ::MMRESULT>());
static_assert(same_integer<platform::DWORD_PTR, ::DWORD_PTR>());
static_assert(same_integer<platform::UINT_PTR, ::UINT_PTR>());
static_assert(same_integer<platform::SIZE_T, ::SIZE_T>());
static_assert(sizeof(platform::HMIDIOUT) == sizeof(::HMIDIOUT));
static_assert(sizeof(platform::HGLOBAL) == sizeof(::HGLOBAL));
static_assert(sizeof(platform::HWND) == sizeof(::HWND));

// A record agrees when its size and every field's place and width do.
#define PLATFORM_FIELD(ours_type, theirs_type, field)                                     \
  static_assert(offsetof(platform::ours_type, field) == offsetof(::theirs_type, field) && \
                    sizeof(platform::ours_type::field) == sizeof(::theirs_type::field),   \
                #ours_type "::" #field)

static_assert(sizeof(platform::MIDIHDR) == sizeof(::MIDIHDR));
PLATFORM_FIELD(MIDIHDR, MIDIHDR, lpData);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, dwBufferLength);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, dwBytesRecorded);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, dwUser);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, dwFlags);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, lpNext);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, reserved);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, dwOffset);
PLATFORM_FIELD(MIDIHDR, MIDIHDR, dwReserved);

static_assert(sizeof(platform::TIMECAPS) == sizeof(::TIMECAPS));
PLATFORM_FIELD(TIMECAPS, TIMECAPS, wPeriodMin);
PLATFORM_FIELD(TIMECAPS, TIMECAPS, wPeriodMax);

static_assert(sizeof(platform::WAVEFORMATEX) == sizeof(::WAVEFORMATEX));
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, wFormatTag);
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, nChannels);
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, nSamplesPerSec);
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, nAvgBytesPerSec);
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, nBlockAlign);
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, wBitsPerSample);
PLATFORM_FIELD(WAVEFORMATEX, WAVEFORMATEX, cbSize);

// The five-field form of the buffer description, whose size the plug-in
// passes; the system's current form only adds a field after them.
static_assert(sizeof(platform::DSBUFFERDESC) == sizeof(::DSBUFFERDESC1));
static_assert(platform::DSBUFFERDESC_SIZE_FIVE_FIELDS == sizeof(::DSBUFFERDESC1));
PLATFORM_FIELD(DSBUFFERDESC, DSBUFFERDESC, dwSize);
PLATFORM_FIELD(DSBUFFERDESC, DSBUFFERDESC, dwFlags);
PLATFORM_FIELD(DSBUFFERDESC, DSBUFFERDESC, dwBufferBytes);
PLATFORM_FIELD(DSBUFFERDESC, DSBUFFERDESC, dwReserved);
PLATFORM_FIELD(DSBUFFERDESC, DSBUFFERDESC, lpwfxFormat);
PLATFORM_FIELD(DSBUFFERDESC, DSBUFFERDESC1, lpwfxFormat);

#undef PLATFORM_FIELD

}  // namespace
