#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "jack/cycle_placement.hpp"
#include "jack/jack_client.hpp"
#include "jack/message_ring.hpp"
#include "midi_device/device_midi_out.hpp"
#include "midi_ports/port_backends.hpp"
#include "midi_sinks/midi_bytes.hpp"

namespace platform::ports {

namespace {

// Room for several of the largest system-exclusive messages a song can send.
constexpr std::size_t kRingBytes = 1u << 18;
constexpr const char* kPortName = "midi_out";
// However long the server takes, closing waits no longer than this.
constexpr auto kDrainLimit = std::chrono::milliseconds(500);
// How long opening waits for a new connection to carry messages.
constexpr auto kConnectLimit = std::chrono::milliseconds(500);
// How long the close of a client whose server went away waits for the
// library's threads to end.
constexpr auto kThreadEndLimit = std::chrono::seconds(2);

class JackMidiOut final : public midi_device::DeviceMidiOut, public PortMidiOut {
 public:
  JackMidiOut(std::string destination, PortOptions options)
      : destination_(std::move(destination)), options_(std::move(options)), ring_(kRingBytes) {}

  ~JackMidiOut() override {
    {
      std::lock_guard lock(mutex_);
      drain();
    }
    {
      std::lock_guard lock(goneMutex_);
      stopping_ = true;
    }
    goneWake_.notify_one();
    if (reaper_.joinable()) reaper_.join();
    std::lock_guard lock(mutex_);
    close_client();
  }

  bool connect() override {
    std::lock_guard lock(mutex_);
    if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
    if (client_ == nullptr && !open_client()) return false;
    if (!destination_.empty() && !connected_) {
      const int result = jack_connect(client_, jack_port_name(port_), destination_.c_str());
      if (result != 0 && result != EEXIST) {
        status_ = "jack: port '" + std::string(jack_port_name(port_)) +
                  "' cannot be connected to '" + destination_ + "' (" + not_a_midi_input() + ")";
        return false;
      }
      connected_ = true;
      wait_until_live();
    }
    status_ = "jack: client '" + std::string(jack_get_client_name(client_)) + "', port '" +
              jack_port_name(port_) + "'" +
              (destination_.empty() ? ", not connected (connect it in a patchbay)"
                                    : " connected to '" + destination_ + "'");
    return true;
  }

  std::string status() const override {
    std::lock_guard lock(mutex_);
    std::string said = status_;
    const auto counted = [&said](std::uint64_t count, const char* what) {
      if (count == 0) return;
      said += "; " + std::to_string(count) + (count == 1 ? " message " : " messages ") + what;
    };
    counted(tooLong_.load(std::memory_order_relaxed), "longer than a JACK MIDI buffer dropped");
    counted(dropped_.load(std::memory_order_relaxed), "sent while the server took none dropped");
    return said;
  }

 protected:
  MMRESULT open_device() override { return connect() ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER; }

  void deliver_short(DWORD message) override {
    std::array<std::uint8_t, 3> bytes{};
    const std::size_t length = sinks::short_message_bytes(message, bytes);
    send(bytes.data(), static_cast<std::uint32_t>(length));
  }

  void deliver_long(const std::uint8_t* bytes, std::size_t length) override {
    if (length == 0) return;
    send(bytes, static_cast<std::uint32_t>(length));
  }

  void deliver_reset() override {
    for (DWORD message : sinks::reset_messages()) deliver_short(message);
  }

 private:
  // Under mutex_: what the destination is instead of a MIDI input port.
  std::string not_a_midi_input() const {
    jack_port_t* port = jack_port_by_name(client_, destination_.c_str());
    if (port == nullptr) return "no such MIDI input port";
    const char* type = jack_port_type(port);
    if (type == nullptr || std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) != 0) {
      const bool audio = type != nullptr && std::strcmp(type, JACK_DEFAULT_AUDIO_TYPE) == 0;
      return audio ? "an audio port, not a MIDI input port"
                   : "a port of type '" + std::string(type != nullptr ? type : "") +
                         "', not a MIDI input port";
    }
    if ((jack_port_flags(port) & JackPortIsInput) == 0) return "a MIDI output port, not an input";
    return "the server refused the connection";
  }

  // Under mutex_.
  bool open_client() {
    std::string why;
    client_ = open_jack_client(options_.clientName, options_.jackServer, &why);
    if (client_ == nullptr) {
      status_ = "jack: " + why;
      return false;
    }
    port_ = jack_port_register(client_, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port_ == nullptr) {
      status_ = "jack: the server gave no MIDI output port";
      close_client();
      return false;
    }
    {
      std::lock_guard lock(goneMutex_);
      libraryThreadsRunning_ = 0;
    }
    jack_set_process_callback(client_, &JackMidiOut::process, this);
    jack_on_shutdown(client_, &JackMidiOut::on_shutdown, this);
    if (jack_activate(client_) != 0) {
      status_ = "jack: the server would not run the client";
      close_client();
      return false;
    }
    connected_ = false;
    return true;
  }

  // Under mutex_. What was sent last (a reset's notes-off, most often) leaves
  // the latency after it was sent and reaches the destination in the cycle
  // that takes it; the client stays that long, or until the server stops.
  void drain() {
    if (client_ == nullptr) return;
    const auto periodUs = std::chrono::microseconds(std::uint64_t{jack_get_buffer_size(client_)} *
                                                    1000000u / jack_get_sample_rate(client_));
    const auto until = std::chrono::steady_clock::now() + kDrainLimit;
    while (!ring_.drained() && !server_gone() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(periodUs / 4);
    }
    std::this_thread::sleep_for(2 * periodUs);
  }

  // Under mutex_. Closing joins the process thread, so nothing of ours runs on it after.
  // What a server that went away never took is stamped on its frame clock,
  // which means nothing to the next one.
  void close_client() {
    if (client_ != nullptr) jack_client_close(client_);
    ring_.discard();
    client_ = nullptr;
    port_ = nullptr;
    connected_ = false;
  }

  // Under mutex_. A connection carries messages only from the cycle in which
  // the server takes the new graph, a few cycles later on a busy machine; a
  // player that starts at once would lose its reset to the gap.
  void wait_until_live() {
    const auto until = std::chrono::steady_clock::now() + kConnectLimit;
    while (jack_port_connected(port_) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool server_gone() const {
    std::lock_guard lock(goneMutex_);
    return serverGone_;
  }

  // A client whose server went away must be closed before a server of the
  // same name starts again, or libjack's close touches the new server's
  // memory and crashes; the shutdown callback itself may not call libjack.
  // So a thread of the sink's own closes it as soon as the server has gone.
  void reap() {
    std::unique_lock gone(goneMutex_);
    while (true) {
      goneWake_.wait(gone, [this] { return stopping_ || serverGone_; });
      if (stopping_) return;
      // libjack's own threads are still on their way out when the word comes,
      // one of them holding a lock of the library's; a close now cancels it
      // there and then waits on that lock for ever. So the close waits until
      // they have ended, or for a while at most.
      goneWake_.wait_for(gone, kThreadEndLimit,
                         [this] { return stopping_ || libraryThreadsRunning_ == 0; });
      if (stopping_) return;
      gone.unlock();
      {
        std::lock_guard lock(mutex_);
        close_client();
        status_ = "jack: the server let the client '" + options_.clientName + "' go";
      }
      gone.lock();
      // Only now: until the client is closed, nothing may use it.
      serverGone_ = false;
    }
  }

  // Under the sink's lock, so one sender at a time writes the ring.
  void send(const std::uint8_t* bytes, std::uint32_t length) {
    std::lock_guard lock(mutex_);
    if (client_ == nullptr || server_gone() ||
        !ring_.push(jack_frame_time(client_), bytes, length)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  static int process(jack_nframes_t frames, void* user) {
    auto* self = static_cast<JackMidiOut*>(user);
    self->watch_this_thread();
    void* buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
    std::uint32_t earliest = 0;
    bool wroteAny = false;
    MessageRing::Front message{};
    while (self->ring_.front(&message)) {
      const auto offset =
          place_in_cycle(message.stamp, cycleStart, frames, kLatencyPeriods * frames, earliest);
      if (!offset) break;
      jack_midi_data_t* at = jack_midi_event_reserve(buffer, *offset, message.length);
      if (at == nullptr) {
        // A full buffer takes the rest in the next cycle; a message that
        // does not fit even an empty one never will.
        if (wroteAny) break;
        self->tooLong_.fetch_add(1, std::memory_order_relaxed);
        self->ring_.pop();
        continue;
      }
      self->ring_.copy_front(at);
      self->ring_.pop();
      earliest = *offset;
      wroteAny = true;
    }
    return 0;
  }

  // Counts the library thread this runs on (its process thread, the one that
  // tells of the shutdown) until it ends: a thread-local's destructor runs as
  // the thread exits, after the library has let go of what it held there.
  void watch_this_thread() {
    struct ThreadEnd {
      JackMidiOut* owner = nullptr;
      ~ThreadEnd() {
        if (owner != nullptr) owner->library_thread_ended();
      }
    };
    static thread_local ThreadEnd end;
    if (end.owner == this) return;
    end.owner = this;
    std::lock_guard lock(goneMutex_);
    ++libraryThreadsRunning_;
  }

  void library_thread_ended() {
    {
      std::lock_guard lock(goneMutex_);
      if (libraryThreadsRunning_ > 0) --libraryThreadsRunning_;
    }
    goneWake_.notify_one();
  }

  static void on_shutdown(void* user) {
    auto* self = static_cast<JackMidiOut*>(user);
    self->watch_this_thread();
    {
      std::lock_guard lock(self->goneMutex_);
      self->serverGone_ = true;
    }
    self->goneWake_.notify_one();
  }

  const std::string destination_;
  const PortOptions options_;
  mutable std::mutex mutex_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  bool connected_ = false;
  std::string status_ = "jack: not connected yet";
  // The shutdown callback's word to the reaper, under a lock of its own: the
  // callback runs on a thread that closing the client waits for.
  mutable std::mutex goneMutex_;
  std::condition_variable goneWake_;
  bool serverGone_ = false;
  bool stopping_ = false;
  unsigned libraryThreadsRunning_ = 0;
  std::thread reaper_;
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> tooLong_{0};
  MessageRing ring_;
};

}  // namespace

std::unique_ptr<PortMidiOut> make_jack_midi_out(const std::string& destination,
                                                const PortOptions& options) {
  return std::make_unique<JackMidiOut>(destination, options);
}

}  // namespace platform::ports
