#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel/song_run.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage =
    "log FILE [--loop] [--resolution N] [--tempo N] [--volume N] [--pan N] [--until MS] "
    "[--archive LOCATOR]";

void print_help() {
  std::printf(
      "sonvel %s\n"
      "  Plays FILE with the plug-in's own player on the simulated clock, without waiting,\n"
      "  and prints every call the MIDI device receives at the virtual millisecond it came:\n"
      "    <ms> reset                  a device reset\n"
      "    <ms> short <b0> <b1> <b2>   the three bytes of a short message, in hex\n"
      "    <ms> sysex <b> <b> ...      the bytes of a system-exclusive message, in hex\n"
      "  and last \"end <ms> <state>\", state being what IsPlaying stores (0 stopped,\n"
      "  1 playing, 2 paused).\n"
      "  The calls made: Init; Load(FILE, song 1, LOCATOR); Volume, Pan and Tempo when\n"
      "  given; Play(1, loop, resolution). Time runs until the song stops or --until\n"
      "  is reached, and then Stop(0) if it still plays.\n"
      "  --loop             play the song in a loop\n"
      "  --resolution N     the timer resolution in ms (default 1)\n"
      "  --tempo N          beats per minute added to the song's tempo\n"
      "  --volume N         master volume, 0 to 128\n"
      "  --pan N            master pan, -127 to 127\n"
      "  --until MS         the longest virtual time to run (default 60000)\n"
      "  --archive LOCATOR  the packed archive, as \"path,offset\"\n",
      kUsage);
}

void print_calls(const std::vector<platform::sim::MidiRecord>& log) {
  using Kind = platform::sim::MidiRecord::Kind;
  for (const auto& record : log) {
    const auto ms = static_cast<unsigned long long>(record.timeMs);
    switch (record.kind) {
      case Kind::Reset:
        std::printf("%llu reset\n", ms);
        break;
      case Kind::Short:
        std::printf("%llu short %02x %02x %02x\n", ms, record.message & 0xFFu,
                    (record.message >> 8) & 0xFFu, (record.message >> 16) & 0xFFu);
        break;
      case Kind::Long:
        std::printf("%llu sysex", ms);
        for (std::uint8_t byte : record.bytes) std::printf(" %02x", byte);
        std::printf("\n");
        break;
      default:
        break;
    }
  }
}

int run_log(int argc, char** argv) {
  const char* file = nullptr;
  std::string locator;
  bool loop = false;
  long long resolution = 1;
  long long untilMs = 60000;
  std::optional<long long> tempo, volume, pan;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return 0;
    }
    if (arg == "--loop") {
      loop = true;
      continue;
    }
    const bool takesValue = arg == "--resolution" || arg == "--tempo" || arg == "--volume" ||
                            arg == "--pan" || arg == "--until" || arg == "--archive";
    if (takesValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sonvel log: %s needs a value\n", argv[i]);
        return 2;
      }
      const char* value = argv[++i];
      if (arg == "--archive") {
        locator = value;
        continue;
      }
      const auto number = arg == "--until" ? sonvel_tool::parse_number(value, 0, LLONG_MAX / 2)
                                           : sonvel_tool::parse_number(value, INT32_MIN, INT32_MAX);
      if (!number) {
        std::fprintf(stderr, "sonvel log: %s wants a whole number, not '%s'\n", argv[i - 1], value);
        return 2;
      }
      if (arg == "--resolution") resolution = *number;
      if (arg == "--tempo") tempo = number;
      if (arg == "--volume") volume = number;
      if (arg == "--pan") pan = number;
      if (arg == "--until") untilMs = *number;
    } else if (file == nullptr && (arg.empty() || arg[0] != '-')) {
      file = argv[i];
    } else {
      std::fprintf(stderr, "sonvel log: unexpected argument '%s' (usage: sonvel %s)\n", argv[i],
                   kUsage);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fprintf(stderr, "sonvel log: missing FILE (usage: sonvel %s)\n", kUsage);
    return 2;
  }

  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  int status = 0;

  if (sonvel.init() != midi::kInitOpened) {
    std::fprintf(stderr, "sonvel log: the simulated MIDI device did not open\n");
    status = 1;
  }
  // The loader may cut the locator at its comma, so it gets a text of its own.
  std::vector<char> writableLocator(locator.begin(), locator.end());
  writableLocator.push_back('\0');
  if (const std::int32_t loaded = sonvel.load(file, 1, writableLocator.data()); loaded != 0) {
    std::fprintf(stderr, "sonvel log: loading %s failed with %d (%s)\n", file, loaded,
                 loaded == -7 ? "no such file, or not a Standard MIDI File"
                              : "a track chunk is short or malformed");
    status = 1;
  }
  if (volume) sonvel.volume(static_cast<std::int32_t>(*volume));
  if (pan) sonvel.pan(static_cast<std::int32_t>(*pan));
  if (tempo) sonvel.tempo(static_cast<std::int32_t>(*tempo));
  if (const std::int32_t played =
          sonvel.play(1, loop ? 1 : 0, static_cast<std::int32_t>(resolution));
      played != 0) {
    std::fprintf(stderr, "sonvel log: play failed with %d\n", played);
    status = 1;
  }

  const auto until = static_cast<std::uint64_t>(untilMs);
  while (sonvel.player().load_state() != midi::Stopped && sim.now_ms() < until) {
    sim.advance(1);
  }
  if (sonvel.player().load_state() != midi::Stopped) {
    sonvel.stop(0);
  }

  // The host's variable descriptor: type code at byte 0, value address at 16.
  alignas(8) unsigned char descriptor[24] = {};
  std::int32_t value = -1;
  std::int32_t* storage = &value;
  std::memcpy(descriptor + 16, &storage, sizeof storage);
  sonvel.is_playing(descriptor);

  print_calls(sim.midi_log());
  std::printf("end %llu %d\n", static_cast<unsigned long long>(sim.now_ms()), value);
  return status;
}

const tools::CommandRegistration kLog("sonvel",
                                      {"log", kUsage,
                                       "play a song on the simulated clock and print what the "
                                       "MIDI device receives, with its time",
                                       run_log});

}  // namespace
