#include "platform/win32_platform.hpp"

// The system's headers come after ours: they define macros named like the
// constants that ours declare.
#include <windows.h>
// The multimedia and sound headers build on windows.h.
#include <mmsystem.h>

namespace platform::win32 {

namespace {

class PerformanceClock final : public Clock {
 public:
  PerformanceClock() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    ticksPerSecond_ = static_cast<std::uint64_t>(frequency.QuadPart);
  }

  std::uint64_t now_us() const override {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    return ticks / ticksPerSecond_ * 1000000u +
           ticks % ticksPerSecond_ * 1000000u / ticksPerSecond_;
  }

 private:
  std::uint64_t ticksPerSecond_ = 1;
};

class SystemKernel final : public Kernel {
 public:
  void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
  DWORD GetTickCount() override { return ::GetTickCount(); }
  HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) override {
    return reinterpret_cast<HGLOBAL>(::GlobalAlloc(flags, bytes));
  }
  void* GlobalLock(HGLOBAL block) override {
    return ::GlobalLock(reinterpret_cast<::HGLOBAL>(block));
  }
  BOOL GlobalUnlock(HGLOBAL block) override {
    return ::GlobalUnlock(reinterpret_cast<::HGLOBAL>(block));
  }
  HGLOBAL GlobalFree(HGLOBAL block) override {
    return reinterpret_cast<HGLOBAL>(::GlobalFree(reinterpret_cast<::HGLOBAL>(block)));
  }
};

// The system calls back with its own callback type; each one-shot carries the
// caller's callback and word to a function of that type, which hands them on
// with the system's timer identifier.
struct Forward {
  LPTIMECALLBACK callback;
  DWORD_PTR user;
  bool once;
};

void CALLBACK forward_firing(::UINT timerId, ::UINT message, ::DWORD_PTR user, ::DWORD_PTR dw1,
                             ::DWORD_PTR dw2) {
  auto* forward = reinterpret_cast<Forward*>(user);
  const Forward copy = *forward;
  // A one-shot fires once: its record goes before the callback, which may
  // arm the next one.
  if (copy.once) delete forward;
  copy.callback(timerId, message, copy.user, dw1, dw2);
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
    auto* forward = new Forward{callback, user, (eventType & TIME_PERIODIC) == 0};
    const UINT id = ::timeSetEvent(delayMs, resolutionMs, forward_firing,
                                   reinterpret_cast<::DWORD_PTR>(forward), eventType);
    if (id == 0) delete forward;
    return id;
  }
  DWORD timeGetTime() override { return ::timeGetTime(); }
};

}  // namespace

std::unique_ptr<Clock> make_clock() { return std::make_unique<PerformanceClock>(); }
std::unique_ptr<Kernel> make_kernel() { return std::make_unique<SystemKernel>(); }
std::unique_ptr<MultimediaTimer> make_timer() { return std::make_unique<SystemTimer>(); }

}  // namespace platform::win32
