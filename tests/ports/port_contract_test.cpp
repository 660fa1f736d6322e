// The device contract on both kinds of port when there is nothing to reach:
// no JACK server by the name asked, and the sequencer where the machine has
// none (where it has one, the port opens and keeps the whole contract).

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/midi_ports.hpp"
#include "tests/support/midi_out_contract.hpp"

namespace {

using midi_contract::MidiOutContract;
using midi_contract::Sink;
using platform::ports::PortKind;

std::unique_ptr<midi_contract::Subject> jack_without_server() {
  platform::ports::PortOptions options;
  options.jackServer = "sonvel-contract-absent-" + std::to_string(getpid());
  return midi_contract::holding(platform::ports::make_port_midi_out({PortKind::Jack, ""}, options));
}

std::unique_ptr<midi_contract::Subject> sequencer() {
  return midi_contract::holding(platform::ports::make_port_midi_out({PortKind::Seq, ""}));
}

INSTANTIATE_TEST_SUITE_P(Ports, MidiOutContract,
                         testing::Values(Sink{"jack_without_server", jack_without_server, false},
                                         Sink{"seq", sequencer,
                                              std::filesystem::exists("/dev/snd/seq")}),
                         midi_contract::sink_name);

}  // namespace
