#pragma once
// MIDI out to other programs and devices, by the two ways Linux routes MIDI:
//   jack  a JACK client with one MIDI output port; each message is written at
//         the frame of its send time two JACK periods later: a fixed latency,
//         and no jitter
//   seq   an ALSA sequencer client with one output port; each event is sent
//         direct, at once, to the port's subscribers
// Both send system-exclusive messages whole, and answer midiOutReset with the
// sustain pedal let go and All Notes Off on every channel.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.hpp"

namespace platform::ports {

enum class PortKind : unsigned { Jack, Seq };
const char* port_kind_name(PortKind kind);

// Where the output goes: for jack, the full name of one input port
// ("fluidsynth:midi_00"); for seq, addresses "CLIENT:PORT" separated by
// commas, a client by number or name ("128:0,FLUID Synth:0"). Empty: jack
// leaves the port for a patchbay; seq takes ALSA_OUTPUT_PORTS, if set.
struct PortChoice {
  PortKind kind = PortKind::Jack;
  std::string destination;
};

// "jack", "jack:DESTINATION", "seq" or "seq:CLIENT:PORT[,...]"; nothing for
// any other text, or for a colon with nothing after it.
std::optional<PortChoice> parse_port_choice(std::string_view text);

struct PortOptions {
  // The client's name, which a patchbay shows.
  std::string clientName = "SONVEL";
  // The JACK server; empty: JACK_DEFAULT_SERVER, else the default one.
  std::string jackServer;
  // The ALSA sequencer to open.
  std::string sequencer = "default";
};

// A MIDI output to another program or device. It opens its client at
// connect() and again at any midiOutOpen until it has one, so a server that
// starts later is found then; until it has, midiOutOpen gives
// MMSYSERR_NODRIVER. The client stays between a close and the next open, so
// connections made in a patchbay stay too.
class PortMidiOut : public virtual MidiOut {
 public:
  // True once the client is open and connected as asked.
  virtual bool connect() = 0;
  // One line for the user: where the messages go, or why they cannot.
  virtual std::string status() const = 0;
};

std::unique_ptr<PortMidiOut> make_port_midi_out(const PortChoice& choice,
                                                const PortOptions& options = {});

// A place messages can be sent: `address` is what PortChoice's destination
// takes; the client's and the port's own names beside it.
struct Destination {
  std::string address;
  std::string client;
  std::string port;
};

struct DestinationList {
  PortKind kind = PortKind::Jack;
  std::vector<Destination> destinations;
  // Empty when the server or sequencer could be asked; else why not.
  std::string unavailable;
};

// The MIDI inputs of other clients, which our output port can be connected to.
DestinationList list_destinations(PortKind kind, const PortOptions& options = {});

}  // namespace platform::ports
