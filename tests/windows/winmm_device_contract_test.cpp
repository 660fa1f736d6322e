// The tests' own winmm.dll held to the contract every MIDI sink of the
// platform keeps: the one table of midiOut* calls, made through the DLL's
// exports as a program of the system's calls them.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/services.hpp"
#include "tests/support/midi_out_contract.hpp"
#include "wine_process.hpp"

// The kernel's declarations alone: the multimedia ones are the project's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

using midi_contract::MidiOutContract;
using midi_contract::Sink;
using midi_contract::Subject;
using platform::DWORD;
using platform::DWORD_PTR;
using platform::HMIDIOUT;
using platform::MIDIHDR;
using platform::MidiOut;
using platform::MMRESULT;
using platform::UINT;

// The DLL that the build made, loaded by its path once for the process: its
// port is one for the process, as the system's device is.
HMODULE device_module() {
  static const HMODULE module = [] {
    const std::string path = wine_test::windows_path(WINMM_DEVICE);
    const HMODULE loaded = LoadLibraryA(path.c_str());
    if (loaded == nullptr) throw std::runtime_error("cannot load " + path);
    char name[MAX_PATH] = {};
    GetModuleFileNameA(loaded, name, sizeof name);
    // A loader that went by the name alone would hand out the system's winmm.
    if (lstrcmpiA(name, path.c_str()) != 0) {
      throw std::runtime_error(std::string("loaded ") + name + " in place of " + path);
    }
    return loaded;
  }();
  return module;
}

template <typename Function>
Function exported(const char* name) {
  const FARPROC address = GetProcAddress(device_module(), name);
  if (address == nullptr) throw std::runtime_error(std::string("no export ") + name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// The DLL's exports as the platform's MidiOut.
class DeviceExports final : public Subject, public MidiOut {
 public:
  MidiOut& midi() override { return *this; }

  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) override {
    return open_(handle, deviceId, callback, instance, flags);
  }
  MMRESULT midiOutClose(HMIDIOUT handle) override { return close_(handle); }
  MMRESULT midiOutReset(HMIDIOUT handle) override { return reset_(handle); }
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) override {
    return short_(handle, message);
  }
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return long_(handle, header, headerSize);
  }
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return prepare_(handle, header, headerSize);
  }
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return unprepare_(handle, header, headerSize);
  }

 private:
  using Open = MMRESULT(WINAPI*)(HMIDIOUT*, UINT, DWORD_PTR, DWORD_PTR, DWORD);
  using OnHandle = MMRESULT(WINAPI*)(HMIDIOUT);
  using Short = MMRESULT(WINAPI*)(HMIDIOUT, DWORD);
  using OnHeader = MMRESULT(WINAPI*)(HMIDIOUT, MIDIHDR*, UINT);

  Open open_ = exported<Open>("midiOutOpen");
  OnHandle close_ = exported<OnHandle>("midiOutClose");
  OnHandle reset_ = exported<OnHandle>("midiOutReset");
  Short short_ = exported<Short>("midiOutShortMsg");
  OnHeader long_ = exported<OnHeader>("midiOutLongMsg");
  OnHeader prepare_ = exported<OnHeader>("midiOutPrepareHeader");
  OnHeader unprepare_ = exported<OnHeader>("midiOutUnprepareHeader");
};

INSTANTIATE_TEST_SUITE_P(WinmmDevice, MidiOutContract,
                         testing::Values(Sink{"winmm_device",
                                              [] {
                                                return std::unique_ptr<Subject>(
                                                    std::make_unique<DeviceExports>());
                                              }}),
                         midi_contract::sink_name);

}  // namespace
