// What each kind of port does when there is nothing to reach: no JACK server
// by the name asked, no sequencer device (this machine has no /dev/snd). The
// open fails with the no-driver code and the plug-in's Init answers 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "midi/sonvel_instance.hpp"
#include "platform/midi_ports.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel_pelvar/sonvel.h"

namespace {

using platform::ports::PortKind;

struct Case {
  PortKind kind;
  std::string status;
  std::string unavailable;
};

void expect_unreachable(const Case& c, const platform::ports::PortOptions& options) {
  SCOPED_TRACE(platform::ports::port_kind_name(c.kind));
  auto port = platform::ports::make_port_midi_out({c.kind, ""}, options);
  EXPECT_FALSE(port->connect());
  EXPECT_EQ(port->status(), c.status);
  platform::HMIDIOUT handle = nullptr;
  EXPECT_EQ(port->midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 5963, platform::CALLBACK_NULL),
            platform::MMSYSERR_NODRIVER);
  // Never opened, so nothing can be sent.
  EXPECT_EQ(port->midiOutShortMsg(handle, 0x403C90u), platform::MMSYSERR_INVALHANDLE);

  platform::sim::SimPlatform sim;
  platform::Services services{*port, sim.timer(), sim.kernel(), sim.sound()};
  midi::Sonvel sonvel(services);
  EXPECT_EQ(sonvel.init(), 0);
  EXPECT_EQ(sonvel.exit(), SONVEL_NOT_OPEN);

  const platform::ports::DestinationList list = platform::ports::list_destinations(c.kind, options);
  EXPECT_EQ(list.unavailable, c.unavailable);
  EXPECT_TRUE(list.destinations.empty());
}

TEST(PortsUnavailable, NoJackServerByTheNameAsked) {
  platform::ports::PortOptions options;
  options.jackServer = "sonvel-absent-" + std::to_string(getpid());
  const std::string why = "no JACK server named '" + options.jackServer + "' is running";
  expect_unreachable({PortKind::Jack, "jack: " + why, why}, options);
}

TEST(PortsUnavailable, NoSequencerToOpen) {
  if (std::filesystem::exists("/dev/snd/seq")) {
    GTEST_SKIP() << "this machine has an ALSA sequencer";
  }
  const std::string why = "cannot open the ALSA sequencer 'default' (No such file or directory)";
  expect_unreachable({PortKind::Seq, "seq: " + why, why}, {});
}

}  // namespace
