#pragma once
// The MIDI output that every sink is: the calls are answered by the one set of
// device rules, one call at a time under the sink's lock, and the sink itself
// only says what becomes of what the rules let through (the Device calls).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "midi_device/midi_out_rules.hpp"
#include "platform/services.hpp"

namespace platform::midi_device {

// The base is virtual so that a sink can also take on a public interface that
// is itself a MidiOut.
class DeviceMidiOut : public virtual MidiOut, protected Device {
 public:
  DeviceMidiOut() = default;
  DeviceMidiOut(const DeviceMidiOut&) = delete;
  DeviceMidiOut& operator=(const DeviceMidiOut&) = delete;

  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) final;
  MMRESULT midiOutClose(HMIDIOUT handle) final;
  MMRESULT midiOutReset(HMIDIOUT handle) final;
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) final;
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) final;
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) final;
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) final;

  std::size_t open_handles() const;

 protected:
  // One call as it was made and answered.
  struct Report {
    MidiCall call;
    HMIDIOUT handle;  // the handle named; for an open, the one it gave, if any
    DWORD message;    // ShortMsg's
    const MIDIHDR* header;
    MMRESULT result;
    const char* breach;  // as the rules' Answer has it
  };

  // Under the lock, before the rules: a result that takes the call's place
  // without the rules or the device seeing it (a planned fault).
  virtual std::optional<MMRESULT> planned_result(MidiCall /*call*/) { return std::nullopt; }
  // Under the lock, after every call, refused ones too.
  virtual void answered(const Report& /*report*/) {}

 private:
  // `given`: where an open leaves the handle it gave.
  template <typename Rule>
  MMRESULT run(MidiCall call, HMIDIOUT handle, DWORD message, const MIDIHDR* header, Rule rule,
               const HMIDIOUT* given = nullptr);

  mutable std::mutex mutex_;
  MidiOutRules rules_{*this};
};

}  // namespace platform::midi_device
