#pragma once
// The two kinds of port, each in a folder of its own that only a Linux build
// compiles; elsewhere ports_absent/ stands in for both.

#include <memory>
#include <string>

#include "platform/midi_ports.hpp"

namespace platform::ports {

std::unique_ptr<PortMidiOut> make_jack_midi_out(const std::string& destination,
                                                const PortOptions& options);
std::unique_ptr<PortMidiOut> make_seq_midi_out(const std::string& destinations,
                                               const PortOptions& options);

DestinationList list_jack_destinations(const PortOptions& options);
DestinationList list_seq_destinations(const PortOptions& options);

}  // namespace platform::ports
