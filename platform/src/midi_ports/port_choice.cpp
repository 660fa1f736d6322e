// The ports are rows of the table of MIDI sinks: their names, how their
// choice is written and how each is made and listed are read there.

#include "platform/backends.hpp"
#include "platform/midi_ports.hpp"

namespace platform::ports {

const char* port_kind_name(PortKind kind) { return row_of(kind).choice.name; }

std::optional<PortChoice> parse_port_choice(std::string_view text) {
  const std::optional<MidiChoice> choice = parse_midi_choice(text);
  if (!choice) return std::nullopt;
  const MidiSinkRow& row = row_of(choice->sink);
  if (!row.port) return std::nullopt;
  return PortChoice{*row.port, choice->destination};
}

std::unique_ptr<PortMidiOut> make_port_midi_out(const PortChoice& choice,
                                                const PortOptions& options) {
  return row_of(choice.kind).makePort(choice.destination, options);
}

DestinationList list_destinations(PortKind kind, const PortOptions& options) {
  return row_of(kind).listDestinations(options);
}

}  // namespace platform::ports
