/*
 * Plays one song against a simulated clock and MIDI device and prints the device's calls as they
 * arrive. run_log hooks print_call into the simulated platform before the first player call, then
 * opens, loads and plays, and steps the clock until the song stops or the time limit is reached. A
 * failed step changes the exit status but does not cut the run short, so the closing "end" line
 * still follows. The static registration at the bottom ties the command's name to run_log.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "midi/sonvel_instance.hpp"
#include "platform/midi_log.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel/load_failure.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_options.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/load_messages.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "log [options] FILE";
constexpr double kDefaultSeconds = 60;

void print_call(const platform::sim::MidiRecord& record) {
  using Kind = platform::sim::MidiRecord::Kind;
  std::string line;
  switch (record.kind) {
    case Kind::Reset:
      line = platform::midi_log_reset(record.timeMs);
      break;
    case Kind::Short:
      line = platform::midi_log_short(record.timeMs, record.message);
      break;
    case Kind::Long:
      line = platform::midi_log_sysex(record.timeMs, record.bytes.data(), record.bytes.size());
      break;
    // Other kinds of record return before the printf, so they leave no blank line in the log.
    default:
      return;
  }
  std::printf("%s\n", line.c_str());
}

int run_log(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::optional<double> seconds;
  tools::CommandLine line(
      "sonvel", "log", "[options] FILE",
      "Plays FILE with the plug-in's own player on the simulated clock, without waiting,\n"
      "and prints every call the MIDI device receives at the virtual millisecond it came:\n"
      "  <ms> reset                  a device reset\n"
      "  <ms> short <b0> <b1> <b2>   the three bytes of a short message, in hex\n"
      "  <ms> sysex <b> <b> ...      the bytes of a system-exclusive message, in hex\n"
      "and last \"end <ms> <state>\", state being what IsPlaying stores (0 stopped,\n"
      "1 playing, 2 paused).\n"
      "The calls made: Init; Load(FILE, song 1, LOCATOR); Volume, Pan and Tempo when\n"
      "given; Play(1, loop, resolution). Time runs until the song stops or --seconds\n"
      "have passed, and then Stop(0) if it still plays. A failed call is told on stderr\n"
      "and the exit status is 1; the log is printed all the same.");
  sonvel_tool::add_song_options(line, options);
  tools::add_seconds_option(line, "default 60", &seconds);
  line.operand("FILE", &options.file);
  if (const auto exit = line.parse(argc, argv)) return *exit;

  sonvel_tool::SimSonvel simulated;
  platform::sim::SimPlatform& sim = simulated.sim;
  midi::Sonvel& sonvel = simulated.sonvel;
  // Each call is printed as the device receives it, and nothing of it kept:
  // a long run costs no more memory than a short one.
  sim.stream_midi_log(print_call);
  // Every call is made even after one failed, so that the log shows what the
  // device got from them all.
  int status = tools::kExitSuccess;
  if (sonvel.init() != SONVEL_INIT_OPENED) {
    line.failure("the simulated MIDI device did not open");
    status = tools::kExitFailure;
  }
  if (const std::int32_t loaded = sonvel_tool::load_file(sonvel, options, sonvel_tool::kSongNumber);
      loaded != 0) {
    status = tools::report_failure(
        line, sonvel_tool::explain_load_failure(sonvel_tool::origin_of(sonvel, options), loaded));
  } else {
    tools::warn_archive_notice(line, options.file, options.locator,
                               sonvel_tool::archive_opened(sonvel));
  }
  // A Play after a failed Load fails for want of the song; that says nothing new.
  const tools::CommandLine* playReport = status == tools::kExitSuccess ? &line : nullptr;
  // playReport is also null after a failed Init, so play_song is then given no line to report on;
  // its result still counts towards the exit status.
  if (!sonvel_tool::play_song(sonvel, options, sonvel_tool::kSongNumber, playReport)) {
    status = tools::kExitFailure;
  }

  // Without --seconds the limit is 60 s, or 60000 on the virtual clock. It is compared with the
  // clock's own reading, not with the time since Play.
  const std::uint64_t until = tools::to_milliseconds(seconds.value_or(kDefaultSeconds));
  // Virtual time is stepped one millisecond per pass, and the player's state is looked at again
  // before each step, so the loop ends within a millisecond of the song stopping.
  while (sonvel.player().load_state() != midi::Stopped && sim.now_ms() < until) {
    sim.advance(1);
  }
  // Stopping before is_playing means that the state printed last is the one after the stop, and
  // that whatever the stop sends is logged above the "end" line.
  if (sonvel.player().load_state() != midi::Stopped) {
    sonvel.stop(0);
  }

  // The host's variable descriptor: type code at byte 0, value address at 16.
  alignas(8) unsigned char descriptor[24] = {};
  // -1 is none of the documented states, so it would show in the "end" line if is_playing stored
  // nothing.
  std::int32_t value = -1;
  std::int32_t* storage = &value;
  // Copies the pointer itself, not the value it points to; an 8-byte pointer fills bytes 16 to 23,
  // the end of the descriptor.
  std::memcpy(descriptor + 16, &storage, sizeof storage);
  sonvel.is_playing(descriptor);

  std::printf("end %llu %d\n", static_cast<unsigned long long>(sim.now_ms()), value);
  return status;
}

const tools::CommandRegistration kLog("sonvel",
                                      {"log", kUsage,
                                       "play a song on the simulated clock and print what the "
                                       "MIDI device receives, with its time",
                                       run_log});

}  // namespace
