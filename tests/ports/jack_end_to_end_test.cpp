// The JACK output end to end: a server of the test's own (jackd, dummy
// driver), our sink under the player on the real timer, and a recording
// client of the test's own that must receive the reset sequence and the song
// in order, each message in the cycle and at the frame its send time gives.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/jack_fixture.hpp"
#include "harness/timed_midi_out.hpp"
#include "jack/cycle_placement.hpp"
#include "midi/player.hpp"
#include "platform/midi_ports.hpp"
#include "platform/sim_platform.hpp"
#include "player_test_support.hpp"
#include "real/real_platform.hpp"

namespace {

using platform::DWORD;
using platform::HMIDIOUT;
using platform::ports::PortChoice;
using platform::ports::PortKind;
using Bytes = std::vector<std::uint8_t>;

// The frame clock a sender reads is JACK's estimate between cycle starts:
// a message sent when it lagged a cycle that had begun by more than a period
// goes a little later than its frame. 128 frames, 2.7 ms: a message a period
// late, or bunched at a cycle's start, is still far outside it.
constexpr std::uint32_t kFrameClockSlack = 128;

constexpr const char* kNoRunJudged =
    "the JACK server missed a cycle's deadline in every run; none could be judged";

// A system-exclusive message longer than any JACK period's worth of short ones.
Bytes long_sysex() {
  Bytes bytes = {0xF0, 0x7D};
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 0x80));
  bytes.push_back(0xF7);
  return bytes;
}

// A few tens of milliseconds, at 480 ticks a quarter (about 1 ms a tick).
std::vector<midi::EventRecord> song_events() {
  using player_test::short_event;
  using player_test::sysex_event;
  std::vector<midi::EventRecord> events;
  events.push_back(short_event(0, 0x0005C0));
  events.push_back(short_event(0, 0x643C90));
  events.push_back(short_event(7, 0x504099));
  events.push_back(sysex_event(13, long_sysex()));
  events.push_back(short_event(1, 0x003C80));
  events.push_back(short_event(30, 0x4000E0));
  events.push_back(short_event(2, 0x004080 | 9));
  events.push_back(sysex_event(50, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  events.push_back(short_event(0, 0x7F43B0));
  return events;
}

// The bytes the song sends, in order.
std::vector<Bytes> song_messages() {
  std::vector<Bytes> messages;
  for (const midi::EventRecord& event : song_events()) {
    if (event.kind == midi::SystemExclusive) {
      messages.emplace_back(event.sysex.data, event.sysex.data + event.sysex.length);
    } else {
      messages.push_back(ports_test::short_bytes(event.message));
    }
  }
  return messages;
}

// What Play's reset sends through the mapper: midiOutReset (the sustain pedal
// let go and All Notes Off on every channel), All Sound Off and Reset All
// Controllers on every channel, then the GM, XG and GS resets.
std::vector<Bytes> reset_sequence() {
  std::vector<Bytes> messages = ports_test::port_reset_messages();
  for (const std::uint8_t controller : {std::uint8_t{0x78}, std::uint8_t{0x79}}) {
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      messages.push_back({static_cast<std::uint8_t>(0xB0 | channel), controller, 0x00});
    }
  }
  messages.push_back({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  messages.push_back({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
  messages.push_back({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  return messages;
}

class JackEndToEnd : public ports_test::WithJackServer {
 protected:
  // Plays the song once through `port` on the real timer, from Init to Exit,
  // with `between` run after Init; the sends' frame windows are kept.
  void play_song(platform::ports::PortMidiOut& port, const std::function<void()>& between = {}) {
    ports_test::TimedMidiOut timed(port, *recorder_);
    platform::real::RealTimer timer;
    platform::real::RealKernel kernel;
    platform::sim::SimPlatform unusedSound;
    player_test::TestSongs songs;
    songs.add(1, song_events());
    midi::Player player({timed, timer, kernel, unusedSound.sound()}, songs);
    ASSERT_EQ(player_test::init_then_load(player, songs), SONVEL_INIT_OPENED);
    if (between) between();
    ASSERT_EQ(player.play(1, 0, 1), 0);
    while (player.load_state() != midi::Stopped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(player.exit(), 0);
    sends_ = timed.sends();
    status_ = port.status();
  }

  // Runs `send`, which sends and gives how many messages should come, as
  // often as it takes (three times at most) to have a run in which the
  // server kept every cycle's deadline, and gives what came in that run. A
  // cycle that misses it (an xrun: a loaded machine, whose share of the CPU
  // runs out) drops or delays what it carried and throws the frame clock's
  // estimate off, so only a run without one can be judged. Nothing when no
  // run could be.
  template <class Send>
  std::optional<std::vector<ports_test::ReceivedEvent>> received_without_xruns(Send send) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      recorder_->clear();
      const unsigned xrunsBefore = recorder_->xruns();
      const std::size_t count = send();
      if (HasFatalFailure()) return std::nullopt;
      recorder_->wait_for(count, std::chrono::seconds(3));
      // A little longer, for anything sent that should not have been.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (recorder_->xruns() == xrunsBefore) return recorder_->events();
    }
    return std::nullopt;
  }

  void play_and_expect(platform::ports::PortMidiOut& port,
                       const std::function<void()>& between = {}) {
    const auto received = received_without_xruns([&] {
      play_song(port, between);
      return ports_test::expand(sends_).size();
    });
    if (HasFatalFailure()) return;
    if (!received) GTEST_SKIP() << kNoRunJudged;
    expect_received_as_sent(*received);
  }

  // Everything sent arrives, in order, each message whole and at the frame of
  // its send time two periods later: never before the frame read just before
  // its send call, and after the one read just after it by no more than the
  // frame clock's own error allows.
  void expect_received_as_sent(const std::vector<ports_test::ReceivedEvent>& received) {
    std::vector<Bytes> expected = reset_sequence();
    for (Bytes& message : song_messages()) expected.push_back(std::move(message));
    ASSERT_EQ(ports_test::expand(sends_).size(), expected.size());
    ASSERT_EQ(received.size(), expected.size()) << status_;
    const std::vector<ports_test::TimedSend> windows = ports_test::expand(sends_);
    const std::uint32_t period = recorder_->period_frames();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("message " + std::to_string(i));
      EXPECT_EQ(received[i].bytes, expected[i]);
      EXPECT_EQ(windows[i].bytes, expected[i]);
      const auto lateFrames = static_cast<std::int32_t>(received[i].frame() - windows[i].before);
      const auto spanFrames = static_cast<std::int32_t>(windows[i].after - windows[i].before);
      const auto latency = static_cast<std::int32_t>(platform::ports::kLatencyPeriods * period);
      EXPECT_GE(lateFrames, latency);
      EXPECT_LE(lateFrames, latency + static_cast<std::int32_t>(kFrameClockSlack) + spanFrames);
      EXPECT_LT(received[i].offset, period);
    }
  }

  std::vector<ports_test::TimedSend> sends_;
  std::string status_;
};

TEST_F(JackEndToEnd, TheDestinationGetsTheResetAndTheSongEachAtItsFrame) {
  auto port =
      platform::ports::make_port_midi_out({PortKind::Jack, recorder_->port_name()}, options_);
  ASSERT_TRUE(port->connect()) << port->status();
  EXPECT_EQ(port->status(), "jack: client 'SONVEL', port 'SONVEL:midi_out' connected to '" +
                                recorder_->port_name() + "'");
  play_and_expect(*port);
}

// Play closes and opens the device again; a connection made from outside, as
// a patchbay makes it, must outlive that.
TEST_F(JackEndToEnd, AConnectionMadeByAPatchbayOutlivesPlaysReopen) {
  auto port = platform::ports::make_port_midi_out({PortKind::Jack, ""}, options_);
  play_and_expect(*port, [&] {
    EXPECT_EQ(port->status(),
              "jack: client 'SONVEL', port 'SONVEL:midi_out', not connected (connect it in a "
              "patchbay)");
    const int connected =
        jack_connect(recorder_->client(), "SONVEL:midi_out", recorder_->port_name().c_str());
    ASSERT_TRUE(connected == 0 || connected == EEXIST) << connected;
    // As a patchbay's connection is, long before the song: live in the graph.
    ASSERT_TRUE(recorder_->wait_until_connected(std::chrono::milliseconds(500)));
  });
}

// A tool ends right after its Stop: the notes-off the reset sends must still
// reach the synth, though they go out two periods after they were sent.
TEST_F(JackEndToEnd, WhatWasSentGoesOutBeforeThePortCloses) {
  std::vector<Bytes> expected = {{0x90, 0x3C, 0x64}};
  for (Bytes& message : ports_test::port_reset_messages()) expected.push_back(std::move(message));
  const auto received = received_without_xruns([&] {
    auto port =
        platform::ports::make_port_midi_out({PortKind::Jack, recorder_->port_name()}, options_);
    HMIDIOUT handle = nullptr;
    EXPECT_EQ(port->midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 5963, platform::CALLBACK_NULL),
              platform::MMSYSERR_NOERROR);
    port->midiOutShortMsg(handle, 0x643C90u);
    port->midiOutReset(handle);
    port->midiOutClose(handle);
    return expected.size();
  });
  if (!received) GTEST_SKIP() << kNoRunJudged;
  std::vector<Bytes> bytes;
  for (const ports_test::ReceivedEvent& event : *received) bytes.push_back(event.bytes);
  EXPECT_EQ(bytes, expected);
}

// A JACK MIDI buffer holds 32720 bytes (JACK 2): a longer system-exclusive
// message cannot go out whole, so it does not go out, and the port says so;
// what comes after it still goes.
TEST_F(JackEndToEnd, ASysexLongerThanAJackBufferIsDroppedAndSaid) {
  auto port =
      platform::ports::make_port_midi_out({PortKind::Jack, recorder_->port_name()}, options_);
  HMIDIOUT handle = nullptr;
  ASSERT_EQ(port->midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 5963, platform::CALLBACK_NULL),
            platform::MMSYSERR_NOERROR);
  std::vector<char> sysex(40000, 0x11);
  sysex.front() = static_cast<char>(0xF0);
  sysex.back() = static_cast<char>(0xF7);
  platform::MIDIHDR header{};
  header.lpData = sysex.data();
  header.dwBufferLength = static_cast<DWORD>(sysex.size());
  ASSERT_EQ(port->midiOutPrepareHeader(handle, &header, sizeof header), platform::MMSYSERR_NOERROR);
  int runs = 0;
  const auto received = received_without_xruns([&] {
    EXPECT_EQ(port->midiOutLongMsg(handle, &header, sizeof header), platform::MMSYSERR_NOERROR);
    port->midiOutShortMsg(handle, 0x643C90u);
    ++runs;
    return std::size_t{1};
  });
  port->midiOutUnprepareHeader(handle, &header, sizeof header);
  port->midiOutClose(handle);
  if (!received) GTEST_SKIP() << kNoRunJudged;
  ASSERT_EQ(received->size(), 1u);
  EXPECT_EQ((*received)[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_EQ(port->status(), "jack: client 'SONVEL', port 'SONVEL:midi_out' connected to '" +
                                recorder_->port_name() + "'; " + std::to_string(runs) +
                                (runs == 1 ? " message" : " messages") +
                                " longer than a JACK MIDI buffer dropped");
}

// The server goes away under an open port and another is started: what is
// sent meanwhile is dropped and counted, and the next open finds the new one.
TEST_F(JackEndToEnd, AServerStartedAgainIsFoundAtTheNextOpen) {
  auto port = platform::ports::make_port_midi_out({PortKind::Jack, "recorder:in"}, options_);
  HMIDIOUT handle = nullptr;
  ASSERT_EQ(port->midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 5963, platform::CALLBACK_NULL),
            platform::MMSYSERR_NOERROR);
  recorder_.reset();
  const std::string name = server_->name();
  server_.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (port->status().find("let the client") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  port->midiOutShortMsg(handle, 0x643C90u);
  EXPECT_EQ(port->status(),
            "jack: the server let the client 'SONVEL' go; 1 message sent while the server took "
            "none dropped");
  port->midiOutClose(handle);

  server_ = std::make_unique<ports_test::JackServer>(name);
  ASSERT_TRUE(server_->ok()) << server_->error();
  recorder_ = std::make_unique<ports_test::JackRecorder>(name, "recorder");
  ASSERT_TRUE(recorder_->ok());
  ASSERT_EQ(port->midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 5963, platform::CALLBACK_NULL),
            platform::MMSYSERR_NOERROR);
  port->midiOutShortMsg(handle, 0x653E91u);
  ASSERT_TRUE(recorder_->wait_for(1, std::chrono::milliseconds(500)));
  EXPECT_EQ(recorder_->events()[0].bytes, (Bytes{0x91, 0x3E, 0x65}));
  port->midiOutClose(handle);
}

TEST_F(JackEndToEnd, ADestinationThatIsNoMidiInputFailsTheOpenAndSaysWhatItIs) {
  struct Case {
    const char* destination;
    const char* why;
  };
  const Case cases[] = {
      {"nobody:in", "no such MIDI input port"},
      // The dummy driver's ports are audio ports.
      {"system:playback_1", "an audio port, not a MIDI input port"},
      {"SONVEL:midi_out", "a MIDI output port, not an input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    auto port = platform::ports::make_port_midi_out({PortKind::Jack, c.destination}, options_);
    HMIDIOUT handle = nullptr;
    EXPECT_EQ(port->midiOutOpen(&handle, platform::MIDI_MAPPER, 0, 5963, platform::CALLBACK_NULL),
              platform::MMSYSERR_NODRIVER);
    EXPECT_EQ(port->status(), std::string("jack: port 'SONVEL:midi_out' cannot be connected to '") +
                                  c.destination + "' (" + c.why + ")");
  }
}

TEST_F(JackEndToEnd, TheListingShowsTheInputPortsOfOtherClients) {
  const platform::ports::DestinationList list =
      platform::ports::list_destinations(PortKind::Jack, options_);
  EXPECT_EQ(list.unavailable, "");
  ASSERT_EQ(list.destinations.size(), 1u) << "the dummy driver has audio ports only";
  EXPECT_EQ(list.destinations[0].address, "recorder:in");
  EXPECT_EQ(list.destinations[0].client, "recorder");
  EXPECT_EQ(list.destinations[0].port, "in");
}

}  // namespace
