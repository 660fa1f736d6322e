#include <atomic>

#include "platform/win32_platform.hpp"

// The system's headers come after ours: they define macros named like the
// constants that ours declare.
#include <windows.h>
// The multimedia headers build on windows.h.
#include <mmsystem.h>

namespace platform::win32 {

namespace {

// The system calls back with its own callback type; each one-shot carries the
// caller's callback and word to a function of that type, which hands them on
// with the system's timer identifier. The records are taken from a fixed
// table, so that arming, which the clock does from inside a firing, never
// allocates.
struct Forward {
  std::atomic<bool> taken{false};
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  bool once = false;
};

// At most this many timers wait at once; a player has one. The table is never
// destroyed, so a one-shot that fires while the process exits finds its record.
constexpr std::size_t kForwards = 32;
Forward forwards[kForwards];

Forward* take_forward() {
  for (Forward& forward : forwards) {
    bool free = false;
    if (forward.taken.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      return &forward;
    }
  }
  return nullptr;
}

void CALLBACK forward_firing(::UINT timerId, ::UINT message, ::DWORD_PTR user, ::DWORD_PTR dw1,
                             ::DWORD_PTR dw2) {
  auto* forward = reinterpret_cast<Forward*>(user);
  const LPTIMECALLBACK callback = forward->callback;
  const DWORD_PTR callerUser = forward->user;
  // A one-shot fires once: its record is free again before the callback,
  // which may arm the next one.
  if (forward->once) forward->taken.store(false, std::memory_order_release);
  callback(timerId, message, callerUser, dw1, dw2);
}

// A host may unload a library while one of its one-shots is pending; the
// firing would then run code that is no longer mapped. So the library that
// holds a callback (and the one that holds forward_firing) stays loaded for
// the rest of the process from its first arming on. Done on the arming
// thread, once per callback in a row, which for a player is once.
std::atomic<LPTIMECALLBACK> lastPinned{nullptr};

void pin_module_of(const void* address) {
  ::HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCWSTR>(address), &module);
}

void keep_loaded(LPTIMECALLBACK callback) {
  if (lastPinned.load(std::memory_order_relaxed) == callback) return;
  pin_module_of(reinterpret_cast<const void*>(&forward_firing));
  pin_module_of(reinterpret_cast<const void*>(callback));
  lastPinned.store(callback, std::memory_order_relaxed);
}

class SystemTimer final : public MultimediaTimer {
 public:
  MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT capsSize) override {
    return ::timeGetDevCaps(reinterpret_cast<::LPTIMECAPS>(caps), capsSize);
  }
  MMRESULT timeBeginPeriod(UINT periodMs) override { return ::timeBeginPeriod(periodMs); }
  MMRESULT timeEndPeriod(UINT periodMs) override { return ::timeEndPeriod(periodMs); }
  UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user,
                    UINT eventType) override {
    if (callback == nullptr) {
      return ::timeSetEvent(delayMs, resolutionMs, nullptr, user, eventType);
    }
    Forward* forward = take_forward();
    if (forward == nullptr) return 0;
    forward->callback = callback;
    forward->user = user;
    forward->once = (eventType & TIME_PERIODIC) == 0;
    keep_loaded(callback);
    const UINT id = ::timeSetEvent(delayMs, resolutionMs, forward_firing,
                                   reinterpret_cast<::DWORD_PTR>(forward), eventType);
    if (id == 0) forward->taken.store(false, std::memory_order_release);
    return id;
  }
  DWORD timeGetTime() override { return ::timeGetTime(); }
};

}  // namespace

std::unique_ptr<MultimediaTimer> make_timer() { return std::make_unique<SystemTimer>(); }

}  // namespace platform::win32
