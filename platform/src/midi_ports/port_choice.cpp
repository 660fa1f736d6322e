#include <array>

#include "midi_ports/port_backends.hpp"
#include "platform/midi_ports.hpp"

namespace platform::ports {

namespace {

constexpr std::array<const char*, 2> kKindNames{"jack", "seq"};

}  // namespace

const char* port_kind_name(PortKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<PortChoice> parse_port_choice(std::string_view text) {
  for (PortKind kind : {PortKind::Jack, PortKind::Seq}) {
    const std::string_view name = port_kind_name(kind);
    if (!text.starts_with(name)) continue;
    std::string_view rest = text.substr(name.size());
    if (rest.empty()) return PortChoice{kind, {}};
    if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
    return PortChoice{kind, std::string(rest.substr(1))};
  }
  return std::nullopt;
}

std::unique_ptr<PortMidiOut> make_port_midi_out(const PortChoice& choice,
                                                const PortOptions& options) {
  return choice.kind == PortKind::Jack ? make_jack_midi_out(choice.destination, options)
                                       : make_seq_midi_out(choice.destination, options);
}

DestinationList list_destinations(PortKind kind, const PortOptions& options) {
  return kind == PortKind::Jack ? list_jack_destinations(options) : list_seq_destinations(options);
}

}  // namespace platform::ports
