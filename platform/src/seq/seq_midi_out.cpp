/*
 * Sends MIDI through an ALSA sequencer port of its own. connect opens the client and port when
 * needed, then subscribes the listed destinations. The deliver calls turn messages into sequencer
 * events, and send passes them to whoever subscribes to the port. One mutex guards the handle, the
 * encoder and the status text, since connecting, sending and reading the status share them.
 */
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "audio_out/quiet_alsa.hpp"
#include "midi_device/device_midi_out.hpp"
#include "midi_ports/port_backends.hpp"
#include "midi_sinks/midi_bytes.hpp"
#include "seq/seq_encoder.hpp"

namespace platform::ports {

namespace {

// The longest system-exclusive message SONVEL sends: its exclusive buffer.
constexpr std::size_t kLongestMessageBytes = 64512;
// Room for that message with its event, and some to spare.
constexpr std::size_t kOutputBufferBytes = kLongestMessageBytes + sizeof(snd_seq_event_t) + 1024;

// Splits at commas and skips empty pieces: "128:0,,20:1" gives "128:0" and "20:1". Spaces are kept
// as part of an address.
std::vector<std::string> split_addresses(const std::string& text) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  // A trailing comma leaves start equal to the size, which is still a valid place to search from,
  // and the empty rest is skipped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) addresses.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return addresses;
}

class SeqMidiOut final : public midi_device::DeviceMidiOut, public PortMidiOut {
 public:
  SeqMidiOut(std::string destinations, PortOptions options)
      : destinations_(std::move(destinations)), options_(std::move(options)) {
    if (destinations_.empty()) {
      // As aplaymidi and pmidi take it.
      if (const char* fromEnvironment = std::getenv("ALSA_OUTPUT_PORTS")) {
        destinations_ = fromEnvironment;
      }
    }
  }

  ~SeqMidiOut() override {
    std::lock_guard lock(mutex_);
    if (seq_ != nullptr) snd_seq_close(seq_);
  }

  // May be called again: once connected, it opens and subscribes nothing more and only rebuilds
  // the status.
  bool connect() override {
    std::lock_guard lock(mutex_);
    if (seq_ == nullptr && !open_sequencer()) return false;
    if (!connected_) {
      // With no destinations the loop does nothing and connect still succeeds, leaving the port
      // open for others to subscribe to.
      for (const std::string& address : split_addresses(destinations_)) {
        snd_seq_addr_t to{};
        if (snd_seq_parse_address(seq_, &to, address.c_str()) < 0) {
          status_ = "seq: no sequencer port '" + address + "'";
          return false;
        }
        if (const int error = snd_seq_connect_to(seq_, port_, to.client, to.port); error < 0) {
          status_ = "seq: cannot connect to '" + address + "' (" + snd_strerror(error) + ")";
          return false;
        }
      }
      connected_ = true;
    }
    status_ = "seq: client '" + options_.clientName + "' port " +
              std::to_string(snd_seq_client_id(seq_)) + ":" + std::to_string(port_) +
              (destinations_.empty() ? ", not connected (connect it with aconnect or a patchbay)"
                                     : " connected to " + destinations_);
    return true;
  }

  std::string status() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }

 protected:
  // The caller gets only a general code; the detailed reason stays in status().
  MMRESULT open_device() override { return connect() ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER; }

  void deliver_short(DWORD message) override {
    snd_seq_event_t event{};
    std::lock_guard lock(mutex_);
    // The encoder is reset and reused for each message, so encoding happens under the lock as well
    // as sending.
    if (seq_ != nullptr && encoder_.encode_short(message, &event)) send(&event);
  }

  void deliver_long(const std::uint8_t* bytes, std::size_t length) override {
    if (length == 0) return;
    snd_seq_event_t event{};
    // The event points at the caller's bytes without copying them, so they must stay valid until
    // send returns.
    SeqEncoder::encode_sysex(bytes, length, &event);
    std::lock_guard lock(mutex_);
    if (seq_ != nullptr) send(&event);
  }

  void deliver_reset() override {
    // Takes no lock here: deliver_short locks mutex_ for each message, and locking it twice on one
    // thread would deadlock. Another thread's message may therefore fall between two reset
    // messages.
    for (DWORD message : sinks::reset_messages()) deliver_short(message);
  }

 private:
  // Under mutex_.
  bool open_sequencer() {
    audio_out::quiet_alsa();
    if (const int error = snd_seq_open(&seq_, options_.sequencer.c_str(), SND_SEQ_OPEN_OUTPUT, 0);
        error < 0) {
      seq_ = nullptr;
      status_ = "seq: cannot open the ALSA sequencer '" + options_.sequencer + "' (" +
                snd_strerror(error) + ")";
      return false;
    }
    snd_seq_set_client_name(seq_, options_.clientName.c_str());
    snd_seq_set_output_buffer_size(seq_, kOutputBufferBytes);
    // READ and SUBS_READ are seen from the other side: they let other clients subscribe to what
    // this port sends out.
    port_ = snd_seq_create_simple_port(
        seq_, "midi_out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port_ < 0) {
      status_ = "seq: no output port (" + std::string(snd_strerror(port_)) + ")";
      // Closing and clearing the handle makes the next connect start from the beginning instead of
      // using a client with no port.
      snd_seq_close(seq_);
      seq_ = nullptr;
      return false;
    }
    // Subscriptions belong to the port, so a new port has none yet.
    connected_ = false;
    return true;
  }

  // Under mutex_. Direct: to every subscriber at once, not through a queue.
  void send(snd_seq_event_t* event) {
    snd_seq_ev_set_source(event, static_cast<unsigned char>(port_));
    // Addresses the event to the port's subscribers, so destinations added later by other programs
    // receive it too.
    snd_seq_ev_set_subs(event);
    snd_seq_ev_set_direct(event);
    snd_seq_event_output_direct(seq_, event);
  }

  std::string destinations_;
  const PortOptions options_;
  mutable std::mutex mutex_;
  snd_seq_t* seq_ = nullptr;
  int port_ = -1;
  bool connected_ = false;
  SeqEncoder encoder_;
  std::string status_ = "seq: not connected yet";
};

}  // namespace

// Opens nothing yet; that waits for connect or for opening the device.
std::unique_ptr<PortMidiOut> make_seq_midi_out(const std::string& destinations,
                                               const PortOptions& options) {
  return std::make_unique<SeqMidiOut>(destinations, options);
}

}  // namespace platform::ports
