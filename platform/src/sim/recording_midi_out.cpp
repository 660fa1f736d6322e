#include "platform/recording_midi_out.hpp"

#include <cstdio>
#include <utility>

namespace platform {

namespace {

std::string describe(const char* call, HMIDIOUT handle, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %s (handle %#zx)", call, what,
                static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

}  // namespace

RecordingMidiOut::RecordingMidiOut(const Clock& clock) : clock_(clock) {}

void RecordingMidiOut::set_faults(sim::FaultPlan* faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

sim::MidiRecord RecordingMidiOut::begin(sim::MidiRecord::Kind kind, HMIDIOUT handle) const {
  sim::MidiRecord record{};
  record.kind = kind;
  record.timeUs = clock_.now_us();
  record.timeMs = record.timeUs / 1000;
  record.handle = handle;
  return record;
}

bool RecordingMidiOut::faulted(sim::Call call) { return faults_ && faults_->should_fail(call); }

MMRESULT RecordingMidiOut::finish(sim::MidiRecord record) {
  const MMRESULT result = record.result;
  if (consumer_) {
    consumer_(record);
  } else {
    log_.push_back(std::move(record));
  }
  return result;
}

void RecordingMidiOut::stream_to(std::function<void(const sim::MidiRecord&)> consumer) {
  std::lock_guard lock(mutex_);
  consumer_ = std::move(consumer);
}

MMRESULT RecordingMidiOut::refuse(sim::MidiRecord record, MMRESULT result, std::string why) {
  violations_.push_back(std::move(why));
  record.result = result;
  return finish(std::move(record));
}

RecordingMidiOut::Handle* RecordingMidiOut::usable(HMIDIOUT handle, const char* call) {
  const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == handles_.end()) {
    violations_.push_back(describe(call, handle, "unknown handle"));
    return nullptr;
  }
  if (!found->second.open) {
    violations_.push_back(describe(call, handle, "handle already closed"));
    return nullptr;
  }
  return &found->second;
}

bool RecordingMidiOut::header_usable(const MIDIHDR* header, UINT headerSize, const char* call) {
  if (header == nullptr) {
    violations_.push_back(std::string(call) + ": null header");
    return false;
  }
  if (headerSize != sizeof(MIDIHDR)) {
    violations_.push_back(std::string(call) + ": header size " + std::to_string(headerSize) +
                          " is not the size of a MIDIHDR");
    return false;
  }
  return true;
}

MMRESULT RecordingMidiOut::midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR /*callback*/,
                                       DWORD_PTR /*instance*/, DWORD flags) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Open, nullptr);
  if (faulted(sim::Call::midiOutOpen)) {
    record.result = MMSYSERR_ERROR;
    return finish(std::move(record));
  }
  if (handle == nullptr) {
    return refuse(std::move(record), MMSYSERR_INVALPARAM, "midiOutOpen: null handle address");
  }
  // The mapper and the one device behind it are the only outputs there are.
  if (deviceId != MIDI_MAPPER && deviceId != 0) {
    record.result = MMSYSERR_BADDEVICEID;
    return finish(std::move(record));
  }
  // This output never calls back, so a caller that asks for a callback would wait forever.
  if (flags != CALLBACK_NULL) {
    return refuse(std::move(record), MMSYSERR_INVALPARAM,
                  "midiOutOpen: callbacks are not delivered; open with CALLBACK_NULL");
  }
  const std::uintptr_t value = nextHandle_;
  nextHandle_ += 0x10;
  handles_.emplace(value, Handle{});
  *handle = reinterpret_cast<HMIDIOUT>(value);
  record.handle = *handle;
  return finish(std::move(record));
}

MMRESULT RecordingMidiOut::midiOutClose(HMIDIOUT handle) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Close, handle);
  if (faulted(sim::Call::midiOutClose)) {
    record.result = MMSYSERR_ERROR;
    return finish(std::move(record));
  }
  Handle* state = usable(handle, "midiOutClose");
  if (state == nullptr) {
    record.result = MMSYSERR_INVALHANDLE;
    return finish(std::move(record));
  }
  // Headers still prepared are the caller's memory; the closed handle simply forgets them.
  state->open = false;
  state->prepared.clear();
  return finish(std::move(record));
}

MMRESULT RecordingMidiOut::midiOutReset(HMIDIOUT handle) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Reset, handle);
  if (faulted(sim::Call::midiOutReset)) {
    record.result = MMSYSERR_ERROR;
    return finish(std::move(record));
  }
  if (usable(handle, "midiOutReset") == nullptr) record.result = MMSYSERR_INVALHANDLE;
  return finish(std::move(record));
}

MMRESULT RecordingMidiOut::midiOutShortMsg(HMIDIOUT handle, DWORD message) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Short, handle);
  record.message = message;
  if (faulted(sim::Call::midiOutShortMsg)) {
    record.result = MMSYSERR_ERROR;
    return finish(std::move(record));
  }
  if (usable(handle, "midiOutShortMsg") == nullptr) record.result = MMSYSERR_INVALHANDLE;
  return finish(std::move(record));
}

MMRESULT RecordingMidiOut::midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Long, handle);
  if (faulted(sim::Call::midiOutLongMsg)) {
    record.result = MMSYSERR_ERROR;
    return finish(std::move(record));
  }
  Handle* state = usable(handle, "midiOutLongMsg");
  if (state == nullptr) {
    record.result = MMSYSERR_INVALHANDLE;
    return finish(std::move(record));
  }
  if (!header_usable(header, headerSize, "midiOutLongMsg")) {
    record.result = MMSYSERR_INVALPARAM;
    return finish(std::move(record));
  }
  if (state->prepared.count(header) == 0 || (header->dwFlags & MHDR_PREPARED) == 0) {
    return refuse(std::move(record), MIDIERR_UNPREPARED,
                  describe("midiOutLongMsg", handle, "header not prepared on this handle"));
  }
  if (header->lpData == nullptr && header->dwBufferLength != 0) {
    return refuse(std::move(record), MMSYSERR_INVALPARAM, "midiOutLongMsg: null data pointer");
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header->lpData);
  record.bytes.assign(bytes, bytes + header->dwBufferLength);
  // The device takes the whole message at once, so the header comes back done.
  header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
  return finish(std::move(record));
}

MMRESULT RecordingMidiOut::midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Prepare, handle);
  if (faulted(sim::Call::midiOutPrepareHeader)) {
    record.result = MMSYSERR_NOMEM;
    return finish(std::move(record));
  }
  Handle* state = usable(handle, "midiOutPrepareHeader");
  if (state == nullptr) {
    record.result = MMSYSERR_INVALHANDLE;
    return finish(std::move(record));
  }
  if (!header_usable(header, headerSize, "midiOutPrepareHeader")) {
    record.result = MMSYSERR_INVALPARAM;
    return finish(std::move(record));
  }
  if (header->lpData == nullptr) {
    return refuse(std::move(record), MMSYSERR_INVALPARAM,
                  "midiOutPrepareHeader: header without data");
  }
  state->prepared.insert(header);
  header->dwFlags |= MHDR_PREPARED;
  return finish(std::move(record));
}

MMRESULT RecordingMidiOut::midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header,
                                                  UINT headerSize) {
  std::lock_guard lock(mutex_);
  auto record = begin(sim::MidiRecord::Kind::Unprepare, handle);
  if (faulted(sim::Call::midiOutUnprepareHeader)) {
    record.result = MMSYSERR_ERROR;
    return finish(std::move(record));
  }
  Handle* state = usable(handle, "midiOutUnprepareHeader");
  if (state == nullptr) {
    record.result = MMSYSERR_INVALHANDLE;
    return finish(std::move(record));
  }
  if (!header_usable(header, headerSize, "midiOutUnprepareHeader")) {
    record.result = MMSYSERR_INVALPARAM;
    return finish(std::move(record));
  }
  if (state->prepared.erase(header) == 0) {
    return refuse(std::move(record), MIDIERR_UNPREPARED,
                  describe("midiOutUnprepareHeader", handle, "header not prepared on this handle"));
  }
  header->dwFlags &= ~MHDR_PREPARED;
  return finish(std::move(record));
}

const std::vector<sim::MidiRecord>& RecordingMidiOut::log() const { return log_; }

std::vector<sim::MidiRecord> RecordingMidiOut::snapshot() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void RecordingMidiOut::clear() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::size_t RecordingMidiOut::open_handles() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : handles_) count += entry.second.open ? 1 : 0;
  return count;
}

const std::vector<std::string>& RecordingMidiOut::contract_violations() const {
  return violations_;
}

}  // namespace platform
