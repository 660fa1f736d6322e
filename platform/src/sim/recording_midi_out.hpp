#pragma once
// A MIDI output that keeps every call with the clock's time and its result, and
// notes every call against the device rules' contract. The simulated platform
// records with it on virtual time; benchmarks and stress tests can record on the
// real clock. Calls may come from several threads at once (a timer thread and
// the host thread).

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "midi_device/device_midi_out.hpp"
#include "platform/services.hpp"
#include "platform/sim_platform.hpp"

namespace platform {

class RecordingMidiOut final : public midi_device::DeviceMidiOut {
 public:
  explicit RecordingMidiOut(const Clock& clock);

  // Faults to consult before every call; null for none. Not owned.
  void set_faults(sim::FaultPlan* faults);

  // Every record goes to `consumer` as it is made, on the calling thread and
  // under the recorder's lock, instead of being kept: for a caller that reads a
  // long run once. An empty consumer keeps them again.
  void stream_to(std::function<void(const sim::MidiRecord&)> consumer);

  // The record itself, for use once no other thread is sending.
  const std::vector<sim::MidiRecord>& log() const;
  // A copy, safe while others send.
  std::vector<sim::MidiRecord> snapshot() const;
  void clear();
  const std::vector<std::string>& contract_violations() const;

 protected:
  std::optional<MMRESULT> planned_result(midi_device::MidiCall call) override;
  void answered(const Report& report) override;
  void deliver_short(DWORD) override {}
  void deliver_long(const std::uint8_t*, std::size_t) override {}
  void deliver_reset() override {}

 private:
  const Clock& clock_;
  // The record's own lock, so that a snapshot never waits for a call.
  mutable std::mutex mutex_;
  sim::FaultPlan* faults_ = nullptr;
  std::vector<sim::MidiRecord> log_;
  std::function<void(const sim::MidiRecord&)> consumer_;
  std::vector<std::string> violations_;
};

}  // namespace platform
