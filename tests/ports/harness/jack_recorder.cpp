#include "harness/jack_recorder.hpp"

#include <jack/midiport.h>

#include <thread>

namespace ports_test {

namespace {

// Another client's thread wrote these bytes into the port's buffer and the
// server handed them on, by semaphores of a process ThreadSanitizer does not
// see; the read is kept from its view rather than reported as a race. Byte
// by byte through volatile, so no library copy is called in its place.
__attribute__((no_sanitize("thread"))) std::vector<std::uint8_t> copy_event(
    const jack_midi_data_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  const volatile jack_midi_data_t* from = data;
  for (std::size_t i = 0; i < size; ++i) bytes[i] = from[i];
  return bytes;
}

}  // namespace

JackRecorder::JackRecorder(const std::string& server, const std::string& clientName) {
  jack_status_t status{};
  client_ = jack_client_open(
      clientName.c_str(),
      static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName), &status,
      server.c_str());
  if (client_ == nullptr) return;
  port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, &JackRecorder::process, this);
  jack_set_xrun_callback(client_, &JackRecorder::on_xrun, this);
  if (port_ == nullptr || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

JackRecorder::~JackRecorder() {
  if (client_ != nullptr) jack_client_close(client_);
}

std::string JackRecorder::port_name() const { return jack_port_name(port_); }

std::vector<ReceivedEvent> JackRecorder::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void JackRecorder::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

bool JackRecorder::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(mutex_);
      if (events_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mutex_);
  return events_.size() >= count;
}

bool JackRecorder::wait_until_connected(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (jack_port_connected(port_) == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int JackRecorder::on_xrun(void* user) {
  static_cast<JackRecorder*>(user)->xruns_.fetch_add(1);
  return 0;
}

int JackRecorder::process(jack_nframes_t frames, void* user) {
  auto* self = static_cast<JackRecorder*>(user);
  void* buffer = jack_port_get_buffer(self->port_, frames);
  const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  // A test's recorder may take a lock here; a real-time client would not.
  std::lock_guard lock(self->mutex_);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event{};
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    self->events_.push_back({cycleStart, event.time, copy_event(event.buffer, event.size)});
  }
  return 0;
}

}  // namespace ports_test
