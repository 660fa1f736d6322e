#pragma once
// A MIDI output that keeps every call with the clock's time and its result, and
// checks that its caller keeps the output's contract. The simulated platform
// records with it on virtual time; benchmarks and stress tests can record on the
// real clock. Calls may come from several threads at once (a timer thread and
// the host thread).

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/services.hpp"
#include "platform/sim_platform.hpp"

namespace platform {

class RecordingMidiOut final : public MidiOut {
 public:
  explicit RecordingMidiOut(const Clock& clock);

  // Faults to consult before every call; null for none. Not owned.
  void set_faults(sim::FaultPlan* faults);

  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) override;
  MMRESULT midiOutClose(HMIDIOUT handle) override;
  MMRESULT midiOutReset(HMIDIOUT handle) override;
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) override;
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override;
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override;
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override;

  // Every record goes to `consumer` as it is made, on the calling thread and
  // under the recorder's lock, instead of being kept: for a caller that reads a
  // long run once. An empty consumer keeps them again.
  void stream_to(std::function<void(const sim::MidiRecord&)> consumer);

  // The record itself, for use once no other thread is sending.
  const std::vector<sim::MidiRecord>& log() const;
  // A copy, safe while others send.
  std::vector<sim::MidiRecord> snapshot() const;
  void clear();
  std::size_t open_handles() const;
  const std::vector<std::string>& contract_violations() const;

 private:
  struct Handle {
    bool open = true;
    std::set<const MIDIHDR*> prepared;
  };

  MMRESULT finish(sim::MidiRecord record);
  MMRESULT refuse(sim::MidiRecord record, MMRESULT result, std::string why);
  // The open handle named, or null after recording why it is not usable.
  Handle* usable(HMIDIOUT handle, const char* call);
  bool header_usable(const MIDIHDR* header, UINT headerSize, const char* call);
  sim::MidiRecord begin(sim::MidiRecord::Kind kind, HMIDIOUT handle) const;
  bool faulted(sim::Call call);

  const Clock& clock_;
  sim::FaultPlan* faults_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<sim::MidiRecord> log_;
  std::function<void(const sim::MidiRecord&)> consumer_;
  std::vector<std::string> violations_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t nextHandle_ = 0x100;
};

}  // namespace platform
