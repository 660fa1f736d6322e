// How exactly the JACK output places messages in time. A dense generated song
// is played by the player on the real timer into our JACK port, on a JACK
// server of the bench's own (jackd, dummy driver, 48 kHz, 1024-frame periods);
// a recording client takes every message with its frame. The placement error
// of a message is the frame it came at, less the port's fixed latency (two
// periods), less the frame clock read just before its send call.
//
// A message whose frame lies after the frame read just after its send call
// missed its cycle: JACK's frame clock, an estimate between cycle starts, had
// not yet reached a cycle that had begun.
//
// The server's missed deadlines (xruns) are counted beside: each can drop or
// delay what its cycle carried, and a figure taken with any is disturbed.
//
//   BENCH jack_placement_error_p50_us, _p99_us, _max_us, _min_us;
//         jack_placement_missed_cycle; jack_latency_frames; jack_messages;
//         jack_messages_lost; jack_xruns

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "harness/jack_recorder.hpp"
#include "harness/jack_server.hpp"
#include "harness/timed_midi_out.hpp"
#include "jack/cycle_placement.hpp"
#include "midi/player.hpp"
#include "platform/midi_ports.hpp"
#include "platform/sim_platform.hpp"
#include "player_test_support.hpp"
#include "real/real_platform.hpp"

namespace {

constexpr std::uint16_t kTicksPerQuarter = 960;  // about 0.52 ms a tick at 120 bpm
constexpr double kSongMs = 8000.0;

// Eight seconds of messages 0 to 6 ms apart on all 16 channels: note-ons,
// note-offs, controllers and pitch bends. Their data bytes count the
// messages, so that each is told apart from the others when some are lost.
std::vector<midi::EventRecord> dense_song() {
  std::mt19937 random(11u);
  std::uniform_int_distribution<int> gapTicks(0, 12);
  std::uniform_int_distribution<int> channel(0, 15);
  std::uniform_int_distribution<int> kind(0, 9);
  constexpr std::uint32_t kStatus[] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x80, 0x80, 0xB0, 0xE0};
  std::vector<midi::EventRecord> events;
  double elapsedMs = 0.0;
  const double msPerTick = 60000.0 / (120.0 * kTicksPerQuarter);
  for (std::uint32_t count = 1; elapsedMs < kSongMs; ++count) {
    const int gap = gapTicks(random);
    elapsedMs += gap * msPerTick;
    const std::uint32_t status = kStatus[static_cast<std::size_t>(kind(random))] |
                                 static_cast<std::uint32_t>(channel(random));
    const std::uint32_t message = status | (count & 0x7F) << 8 | (count >> 7 & 0x7F) << 16;
    events.push_back(player_test::short_event(static_cast<std::uint32_t>(gap), message));
  }
  return events;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
  ports_test::JackServer server(ports_test::own_server_name("sonvel-jack-bench"));
  if (!server.ok()) {
    std::fprintf(stderr, "bench_jack_placement: %s\n", server.error().c_str());
    return 1;
  }
  ports_test::JackRecorder recorder(server.name(), "recorder");
  if (!recorder.ok()) {
    std::fprintf(stderr, "bench_jack_placement: the recording client did not start\n");
    return 1;
  }
  platform::ports::PortOptions options;
  options.jackServer = server.name();
  auto port = platform::ports::make_port_midi_out(
      {platform::ports::PortKind::Jack, recorder.port_name()}, options);
  if (!port->connect()) {
    std::fprintf(stderr, "bench_jack_placement: %s\n", port->status().c_str());
    return 1;
  }

  player_test::TestSongs songs;
  songs.add(1, dense_song(), kTicksPerQuarter);
  std::vector<ports_test::TimedSend> sends;
  const unsigned xrunsBefore = recorder.xruns();
  {
    ports_test::TimedMidiOut timed(*port, recorder);
    platform::real::RealTimer timer;
    platform::real::RealKernel kernel;
    platform::sim::SimPlatform unusedSound;  // the player never calls the sound device
    midi::Player player({timed, timer, kernel, unusedSound.sound()}, songs);
    if (player_test::init_then_load(player, songs) != SONVEL_INIT_OPENED ||
        player.play(1, 0, 1) != 0) {
      std::fprintf(stderr, "bench_jack_placement: the song did not start\n");
      return 1;
    }
    while (player.load_state() != midi::Stopped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    player.exit();
    sends = ports_test::expand(timed.sends());
  }
  recorder.wait_for(sends.size(), std::chrono::seconds(2));
  const std::vector<ports_test::ReceivedEvent> received = recorder.events();

  const std::uint32_t period = recorder.period_frames();
  const std::uint32_t latency = platform::ports::kLatencyPeriods * period;
  const double usPerFrame = 1e6 / ports_test::JackServer::kRateHz;
  std::vector<double> errorUs;
  std::size_t late = 0;
  // A cycle that misses its deadline can drop what it carried: each message
  // sent is looked for among the next ones that came, and the errors are
  // those of the messages found.
  constexpr std::size_t kLookAhead = 64;
  std::size_t judged = 0;
  std::size_t next = 0;
  for (const ports_test::TimedSend& send : sends) {
    std::size_t found = next;
    while (found < received.size() && found < next + kLookAhead &&
           received[found].bytes != send.bytes) {
      ++found;
    }
    if (found == received.size() || found == next + kLookAhead) continue;
    next = found + 1;
    ++judged;
    const std::uint32_t frame = received[found].frame();
    const auto error = static_cast<std::int32_t>(frame - latency - send.before);
    late += static_cast<std::int32_t>(frame - latency - send.after) > 0 ? 1 : 0;
    errorUs.push_back(error * usPerFrame);
  }
  std::printf("BENCH jack_messages %zu count\n", sends.size());
  std::printf("BENCH jack_messages_lost %zu count\n", sends.size() - judged);
  std::printf("BENCH jack_xruns %u count\n", recorder.xruns() - xrunsBefore);
  std::printf("BENCH jack_latency_frames %u frames\n", latency);
  std::printf("BENCH jack_placement_error_p50_us %.1f us\n", percentile(errorUs, 0.50));
  std::printf("BENCH jack_placement_error_p99_us %.1f us\n", percentile(errorUs, 0.99));
  std::printf("BENCH jack_placement_error_max_us %.1f us\n", percentile(errorUs, 1.0));
  std::printf("BENCH jack_placement_error_min_us %.1f us\n", percentile(errorUs, 0.0));
  std::printf("BENCH jack_placement_missed_cycle %zu count\n", late);
  return 0;
}
