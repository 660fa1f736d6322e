#pragma once
// The kernel's calls with our handle types, for every composition of the
// kernel service: each takes the calls its plug-in makes, and a DLL imports
// only the ones it uses.

#include "platform/win_types.hpp"

// The system's headers come after ours: they define macros named like the
// constants that ours declare. The kernel's alone: the multimedia header,
// which windows.h brings in otherwise, defines most of them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform::win32 {

inline void sleep(DWORD milliseconds) { ::Sleep(milliseconds); }
inline DWORD tick_count() { return ::GetTickCount(); }

// Handles cross unchanged: ours agree with the system's in size (types_agree.cpp).
inline HGLOBAL global_alloc(UINT flags, SIZE_T bytes) {
  return reinterpret_cast<HGLOBAL>(::GlobalAlloc(flags, bytes));
}
inline void* global_lock(HGLOBAL block) { return ::GlobalLock(reinterpret_cast<::HGLOBAL>(block)); }
inline BOOL global_unlock(HGLOBAL block) {
  return ::GlobalUnlock(reinterpret_cast<::HGLOBAL>(block));
}
inline HGLOBAL global_free(HGLOBAL block) {
  return reinterpret_cast<HGLOBAL>(::GlobalFree(reinterpret_cast<::HGLOBAL>(block)));
}

}  // namespace platform::win32
