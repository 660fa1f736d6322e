// The device contract on the JACK port, with a server of the test's own.

#include <memory>

#include "harness/jack_server.hpp"
#include "platform/midi_ports.hpp"
#include "tests/support/midi_out_contract.hpp"

namespace {

using midi_contract::MidiOutContract;
using midi_contract::Sink;

// Each call builds a subject with a new server and a port on it; the suite gets this function
// through Sink.
std::unique_ptr<midi_contract::Subject> jack_port() {
  struct OnServer final : midi_contract::Subject {
    OnServer() {
      EXPECT_TRUE(server.ok()) << server.error();
      platform::ports::PortOptions options;
      options.jackServer = server.name();
      port = platform::ports::make_port_midi_out({platform::ports::PortKind::Jack, ""}, options);
    }
    // Lets the port go while its server is still running.
    ~OnServer() override { port.reset(); }
    platform::MidiOut& midi() override { return *port; }
    // Declared before port, so it is up when the constructor body makes the port.
    ports_test::JackServer server{ports_test::own_server_name("sonvel-contract")};
    std::unique_ptr<platform::ports::PortMidiOut> port;
  };
  return std::make_unique<OnServer>();
}

INSTANTIATE_TEST_SUITE_P(Jack, MidiOutContract, testing::Values(Sink{"jack", jack_port}),
                         midi_contract::sink_name);

}  // namespace
