// Where neither JACK nor the ALSA sequencer exists, both kinds of port say so:
// the sink never opens, and there is nothing to list.

#include "midi_device/device_midi_out.hpp"
#include "midi_ports/port_backends.hpp"

namespace platform::ports {

namespace {

class AbsentPort final : public midi_device::DeviceMidiOut, public PortMidiOut {
 public:
  explicit AbsentPort(PortKind kind) : kind_(kind) {}
  bool connect() override { return false; }
  std::string status() const override {
    return std::string(port_kind_name(kind_)) + ": not on this system";
  }

 protected:
  MMRESULT open_device() override { return MMSYSERR_NODRIVER; }
  void deliver_short(DWORD) override {}
  void deliver_long(const std::uint8_t*, std::size_t) override {}
  void deliver_reset() override {}

 private:
  PortKind kind_;
};

DestinationList absent(PortKind kind) {
  DestinationList list;
  list.kind = kind;
  list.unavailable = "not on this system";
  return list;
}

}  // namespace

std::unique_ptr<PortMidiOut> make_jack_midi_out(const std::string&, const PortOptions&) {
  return std::make_unique<AbsentPort>(PortKind::Jack);
}

std::unique_ptr<PortMidiOut> make_seq_midi_out(const std::string&, const PortOptions&) {
  return std::make_unique<AbsentPort>(PortKind::Seq);
}

DestinationList list_jack_destinations(const PortOptions&) { return absent(PortKind::Jack); }
DestinationList list_seq_destinations(const PortOptions&) { return absent(PortKind::Seq); }

}  // namespace platform::ports
