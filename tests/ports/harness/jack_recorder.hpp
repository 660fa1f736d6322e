#pragma once
// A receiving JACK client of a test's own: one MIDI input port, and every
// event that reaches it kept with its absolute frame (the cycle's first frame
// plus the event's offset in the cycle).

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ports_test {

struct ReceivedEvent {
  std::uint32_t cycleStart;
  std::uint32_t offset;
  std::vector<std::uint8_t> bytes;
  std::uint32_t frame() const { return cycleStart + offset; }
};

class JackRecorder {
 public:
  JackRecorder(const std::string& server, const std::string& clientName);
  ~JackRecorder();
  JackRecorder(const JackRecorder&) = delete;
  JackRecorder& operator=(const JackRecorder&) = delete;

  bool ok() const { return client_ != nullptr; }
  // "CLIENT:in", the name a sender connects to.
  std::string port_name() const;
  jack_client_t* client() const { return client_; }
  // The server's frame clock now, as any client of it reads it.
  std::uint32_t frame_time() const { return jack_frame_time(client_); }
  std::uint32_t period_frames() const { return jack_get_buffer_size(client_); }

  // Real time passes until something is connected to the port in the graph
  // the server runs, or `limit` is over.
  bool wait_until_connected(std::chrono::milliseconds limit) const;

  std::vector<ReceivedEvent> events() const;
  void clear();
  // How many times the server missed a cycle's deadline since the recorder
  // started: each one moves the frame clock off the cycles it estimates.
  unsigned xruns() const { return xruns_.load(); }
  // Real time passes until `count` events have come or `limit` is over.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  static int process(jack_nframes_t frames, void* user);
  static int on_xrun(void* user);

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<ReceivedEvent> events_;
  std::atomic<unsigned> xruns_{0};
};

}  // namespace ports_test
