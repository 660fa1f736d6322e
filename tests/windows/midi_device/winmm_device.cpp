// A winmm.dll of the tests' own: put beside a program and chosen over the
// system's with WINEDLLOVERRIDES="winmm=n,b", it is one working MIDI output
// for every module of that process. Its midiOut* calls answer by the rules
// every MIDI sink of the platform answers by (midi_device/midi_out_rules.hpp)
// and take every message at once; the time* calls go on to the system's own
// winmm.
//
// With MIDI_DEVICE_RECORD naming a file, every midiOut* call is appended to it
// as one line, "<ms> <call>", the millisecond being timeGetTime's when the
// call came, followed by " -> <result>" when the call failed. The messages
// are written as `sonvel log` writes them:
//   <ms> reset | <ms> short <b0> <b1> <b2> | <ms> sysex <b> <b> ...
// (a long message's bytes as the device took them, none when it was refused)
// and the other calls as
//   <ms> open <mapper|device> <instance> | <ms> prepare <length> |
//   <ms> unprepare | <ms> close

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "midi_device/midi_out_rules.hpp"

// The kernel's declarations alone: the multimedia ones are the calls defined
// here.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

using SystemTimeCallback = void(CALLBACK*)(platform::UINT, platform::UINT, platform::DWORD_PTR,
                                           platform::DWORD_PTR, platform::DWORD_PTR);

// The system's own time* calls.
struct SystemTime {
  platform::MMRESULT(WINAPI* getDevCaps)(platform::TIMECAPS*, platform::UINT) = nullptr;
  platform::MMRESULT(WINAPI* beginPeriod)(platform::UINT) = nullptr;
  platform::MMRESULT(WINAPI* endPeriod)(platform::UINT) = nullptr;
  platform::UINT(WINAPI* setEvent)(platform::UINT, platform::UINT, SystemTimeCallback,
                                   platform::DWORD_PTR, platform::UINT) = nullptr;
  platform::DWORD(WINAPI* getTime)() = nullptr;
};

template <typename Function>
void resolve(HMODULE module, const char* name, Function& function) {
  const FARPROC address = GetProcAddress(module, name);
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
}

const SystemTime& system_time() {
  static const SystemTime time = [] {
    SystemTime found;
    const HMODULE winmm = LoadLibraryA("C:\\windows\\system32\\winmm.dll");
    if (winmm != nullptr) {
      resolve(winmm, "timeGetDevCaps", found.getDevCaps);
      resolve(winmm, "timeBeginPeriod", found.beginPeriod);
      resolve(winmm, "timeEndPeriod", found.endPeriod);
      resolve(winmm, "timeSetEvent", found.setEvent);
      resolve(winmm, "timeGetTime", found.getTime);
    }
    return found;
  }();
  return time;
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(byte, sizeof byte, " %02x", bytes[i]);
    text += byte;
  }
  return text;
}

// The port, its record, and the lock that makes the host's thread and the
// timer's take turns. It takes every message whole during the call; what it
// took of a long message goes into that call's line.
class Port final : private platform::midi_device::Device {
 public:
  Port() { InitializeCriticalSection(&lock_); }

  template <typename Call>
  platform::MMRESULT call(const std::string& what, Call&& rule) {
    EnterCriticalSection(&lock_);
    const platform::DWORD now = system_time().getTime != nullptr ? system_time().getTime() : 0;
    taken_.clear();
    const platform::MMRESULT result = rule(rules_).result;
    std::string line = std::to_string(now) + " " + what + taken_;
    if (result != 0) line += " -> " + std::to_string(result);
    write(line + "\n");
    LeaveCriticalSection(&lock_);
    return result;
  }

 private:
  void deliver_short(platform::DWORD) override {}
  void deliver_long(const std::uint8_t* bytes, std::size_t length) override {
    taken_ = hex_bytes(bytes, length);
  }
  void deliver_reset() override {}

  void write(const std::string& line) {
    if (record_ == INVALID_HANDLE_VALUE && !recordTried_) {
      recordTried_ = true;
      char path[MAX_PATH] = {};
      const ::DWORD length = GetEnvironmentVariableA("MIDI_DEVICE_RECORD", path, sizeof path);
      if (length > 0 && length < sizeof path) {
        record_ = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
      }
    }
    if (record_ == INVALID_HANDLE_VALUE) return;
    ::DWORD written = 0;
    WriteFile(record_, line.data(), static_cast<::DWORD>(line.size()), &written, nullptr);
  }

  CRITICAL_SECTION lock_;
  platform::midi_device::MidiOutRules rules_{*this};
  std::string taken_;
  HANDLE record_ = INVALID_HANDLE_VALUE;
  bool recordTried_ = false;
};

Port& port() {
  // Never destroyed: a late firing may still send while the process ends.
  static Port* const made = new Port;
  return *made;
}

}  // namespace

#define DEVICE_EXPORT extern "C" __declspec(dllexport)

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutOpen(platform::HMIDIOUT* handle,
                                                    platform::UINT deviceId,
                                                    platform::DWORD_PTR callback,
                                                    platform::DWORD_PTR instance,
                                                    platform::DWORD flags) {
  const std::string device =
      deviceId == platform::MIDI_MAPPER ? "mapper" : std::to_string(deviceId);
  return port().call("open " + device + " " + std::to_string(instance), [&](auto& rules) {
    return rules.midiOutOpen(handle, deviceId, callback, instance, flags);
  });
}

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutClose(platform::HMIDIOUT handle) {
  return port().call("close", [&](auto& rules) { return rules.midiOutClose(handle); });
}

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutReset(platform::HMIDIOUT handle) {
  return port().call("reset", [&](auto& rules) { return rules.midiOutReset(handle); });
}

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutShortMsg(platform::HMIDIOUT handle,
                                                        platform::DWORD message) {
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFFu),
                                 static_cast<std::uint8_t>((message >> 8) & 0xFFu),
                                 static_cast<std::uint8_t>((message >> 16) & 0xFFu)};
  return port().call("short" + hex_bytes(bytes, sizeof bytes),
                     [&](auto& rules) { return rules.midiOutShortMsg(handle, message); });
}

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutLongMsg(platform::HMIDIOUT handle,
                                                       platform::MIDIHDR* header,
                                                       platform::UINT headerSize) {
  return port().call("sysex",
                     [&](auto& rules) { return rules.midiOutLongMsg(handle, header, headerSize); });
}

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutPrepareHeader(platform::HMIDIOUT handle,
                                                             platform::MIDIHDR* header,
                                                             platform::UINT headerSize) {
  const bool readable =
      header != nullptr && headerSize >= platform::midi_device::MidiOutRules::kOldestHeaderSize;
  const std::string length = readable ? std::to_string(header->dwBufferLength) : "-";
  return port().call("prepare " + length, [&](auto& rules) {
    return rules.midiOutPrepareHeader(handle, header, headerSize);
  });
}

DEVICE_EXPORT platform::MMRESULT WINAPI midiOutUnprepareHeader(platform::HMIDIOUT handle,
                                                               platform::MIDIHDR* header,
                                                               platform::UINT headerSize) {
  return port().call("unprepare", [&](auto& rules) {
    return rules.midiOutUnprepareHeader(handle, header, headerSize);
  });
}

DEVICE_EXPORT platform::MMRESULT WINAPI timeGetDevCaps(platform::TIMECAPS* caps,
                                                       platform::UINT capsSize) {
  const auto call = system_time().getDevCaps;
  return call != nullptr ? call(caps, capsSize) : platform::TIMERR_NOCANDO;
}

DEVICE_EXPORT platform::MMRESULT WINAPI timeBeginPeriod(platform::UINT periodMs) {
  const auto call = system_time().beginPeriod;
  return call != nullptr ? call(periodMs) : platform::TIMERR_NOCANDO;
}

DEVICE_EXPORT platform::MMRESULT WINAPI timeEndPeriod(platform::UINT periodMs) {
  const auto call = system_time().endPeriod;
  return call != nullptr ? call(periodMs) : platform::TIMERR_NOCANDO;
}

DEVICE_EXPORT platform::UINT WINAPI timeSetEvent(platform::UINT delayMs,
                                                 platform::UINT resolutionMs,
                                                 SystemTimeCallback callback,
                                                 platform::DWORD_PTR user,
                                                 platform::UINT eventType) {
  const auto call = system_time().setEvent;
  return call != nullptr ? call(delayMs, resolutionMs, callback, user, eventType) : 0;
}

DEVICE_EXPORT platform::DWORD WINAPI timeGetTime() {
  const auto call = system_time().getTime;
  return call != nullptr ? call() : 0;
}
