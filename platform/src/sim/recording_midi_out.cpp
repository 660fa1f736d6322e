/*
 * Turns each answered MIDI call into a timestamped record. planned_result lets a fault plan choose
 * a call's result, and answered then builds the record from the report. The record goes to the
 * consumer if one is set, otherwise into the log. Contract breaches are collected as text beside
 * either route. The mutex covers the plan pointer, the consumer and both lists.
 */
#include "sim/recording_midi_out.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace platform {

namespace {

using midi_device::MidiCall;

// By MidiCall: the record each call leaves, and the call a fault plan names.
constexpr std::array<sim::MidiRecord::Kind, 7> kRecordKinds{
    sim::MidiRecord::Kind::Open,     sim::MidiRecord::Kind::Close, sim::MidiRecord::Kind::Reset,
    sim::MidiRecord::Kind::Short,    sim::MidiRecord::Kind::Long,  sim::MidiRecord::Kind::Prepare,
    sim::MidiRecord::Kind::Unprepare};
// Both tables are indexed by MidiCall, so a new call needs an entry at the same place in each.
constexpr std::array<sim::Call, 7> kFaultCalls{
    sim::Call::midiOutOpen,           sim::Call::midiOutClose,   sim::Call::midiOutReset,
    sim::Call::midiOutShortMsg,       sim::Call::midiOutLongMsg, sim::Call::midiOutPrepareHeader,
    sim::Call::midiOutUnprepareHeader};
static_assert(static_cast<std::size_t>(MidiCall::UnprepareHeader) + 1 == kRecordKinds.size());

sim::MidiRecord::Kind record_kind(MidiCall call) {
  return kRecordKinds[static_cast<std::size_t>(call)];
}
sim::Call fault_call(MidiCall call) { return kFaultCalls[static_cast<std::size_t>(call)]; }

// Text beyond 159 characters is cut off, since snprintf keeps room for the ending null.
std::string describe(MidiCall call, HMIDIOUT handle, const char* breach) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %s (handle %#zx)", midi_device::call_name(call), breach,
                static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

}  // namespace

RecordingMidiOut::RecordingMidiOut(const Clock& clock) : clock_(clock) {}

void RecordingMidiOut::set_faults(sim::FaultPlan* faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

// An empty result means no fault is planned. Asking also advances the plan's count for this call,
// so it should be asked once per call.
std::optional<MMRESULT> RecordingMidiOut::planned_result(MidiCall call) {
  std::lock_guard lock(mutex_);
  if (faults_ == nullptr || !faults_->should_fail(fault_call(call))) return std::nullopt;
  // A device short of memory says so where it would allocate: for a header.
  return call == MidiCall::PrepareHeader ? MMSYSERR_NOMEM : MMSYSERR_ERROR;
}

void RecordingMidiOut::answered(const Report& report) {
  // Built before the lock is taken, so copying a long message does not hold up other threads.
  sim::MidiRecord record{};
  record.kind = record_kind(report.call);
  record.timeUs = clock_.now_us();
  record.timeMs = record.timeUs / 1000;
  record.handle = report.handle;
  record.result = report.result;
  if (report.call == MidiCall::ShortMsg) record.message = report.message;
  // The header is read only for an accepted message; a refused one leaves the record's bytes
  // empty.
  if (report.call == MidiCall::LongMsg && report.result == MMSYSERR_NOERROR) {
    // The caller may reuse its buffer at once: the record keeps a copy.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(report.header->lpData);
    record.bytes.assign(bytes, bytes + report.header->dwBufferLength);
  }
  std::lock_guard lock(mutex_);
  if (report.breach != nullptr)
    violations_.push_back(describe(report.call, report.handle, report.breach));
  // The consumer must not call back into this recorder's locking methods: the mutex is held and is
  // not recursive.
  if (consumer_) {
    consumer_(record);
  } else {
    log_.push_back(std::move(record));
  }
}

// Records already in the log stay there; only later ones go to the consumer.
void RecordingMidiOut::stream_to(std::function<void(const sim::MidiRecord&)> consumer) {
  std::lock_guard lock(mutex_);
  consumer_ = std::move(consumer);
}

const std::vector<sim::MidiRecord>& RecordingMidiOut::log() const { return log_; }

std::vector<sim::MidiRecord> RecordingMidiOut::snapshot() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Empties the log only: violations, faults and the consumer remain.
void RecordingMidiOut::clear() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Returns the list itself without locking, so read it when no other thread is sending.
const std::vector<std::string>& RecordingMidiOut::contract_violations() const {
  return violations_;
}

}  // namespace platform
