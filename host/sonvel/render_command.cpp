#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "platform/synth_midi_out.hpp"
#include "sonvel/song_run.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage =
    "render FILE OUT.wav [--loop] [--tempo N] [--volume N] [--pan N] [--resolution N] "
    "[--archive LOCATOR] [--soundfont PATH] [--until MS] [--tail MS]";

constexpr std::uint64_t kLoopUntilMs = 60000;
constexpr std::uint64_t kDefaultTailMs = 2000;

void print_help() {
  std::printf(
      "sonvel %s\n"
      "  Plays FILE with the plug-in's own player on the simulated clock into the synth,\n"
      "  as fast as the machine goes, and writes what it sounds like to OUT.wav (16-bit\n"
      "  stereo, 44100 Hz). The file starts at the Play call, so the device reset and the\n"
      "  start delay are in it. A song that ends is followed by --tail of silence for its\n"
      "  last notes to fade; a song still playing at --until is stopped there, with its\n"
      "  device reset. The calls made: Init; Load(FILE, song 1, LOCATOR); Volume, Pan and\n"
      "  Tempo when given; Play(1, loop, resolution); Stop(0) at --until; Exit.\n"
      "%s"
      "  --until MS         the longest time to render from Play (default: the song's end;\n"
      "                     60000 with --loop)\n"
      "  --tail MS          time rendered after the song's end (default 2000)\n",
      kUsage, sonvel_tool::kSongOptionsHelp);
}

int run_render(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::string outPath;
  std::optional<std::uint64_t> untilMs;
  std::uint64_t tailMs = kDefaultTailMs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return 0;
    }
    std::string error;
    if (sonvel_tool::take_song_option(argc, argv, &i, &options, &error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "sonvel render: %s\n", error.c_str());
        return 2;
      }
      continue;
    }
    if (arg == "--until" || arg == "--tail") {
      const auto value =
          i + 1 < argc ? sonvel_tool::parse_number(argv[i + 1], 0, LLONG_MAX / 2) : std::nullopt;
      if (!value) {
        std::fprintf(stderr, "sonvel render: %s wants a number of milliseconds\n", argv[i]);
        return 2;
      }
      ++i;
      if (arg == "--until") untilMs = static_cast<std::uint64_t>(*value);
      if (arg == "--tail") tailMs = static_cast<std::uint64_t>(*value);
    } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
      options.file = argv[i];
    } else if (!arg.empty() && arg[0] != '-' && outPath.empty()) {
      outPath = argv[i];
    } else {
      std::fprintf(stderr, "sonvel render: unexpected argument '%s' (usage: sonvel %s)\n", argv[i],
                   kUsage);
      return 2;
    }
  }
  if (options.file.empty() || outPath.empty()) {
    std::fprintf(stderr, "sonvel render: needs FILE and OUT.wav (usage: sonvel %s)\n", kUsage);
    return 2;
  }
  const std::uint64_t until = untilMs.value_or(options.loop ? kLoopUntilMs : UINT64_MAX);

  platform::sim::SimPlatform sim;
  platform::synth::OfflineSynth::Options synthOptions;
  synthOptions.synth.soundFont = options.soundFont;
  synthOptions.wavPath = outPath;
  platform::synth::OfflineSynth synth(synthOptions);
  if (!synth.error().empty()) {
    std::fprintf(stderr, "sonvel render: %s\n", synth.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "sonvel render: sound font %s, writing %s\n", synth.sound_font().c_str(),
               outPath.c_str());
  platform::Services services = sim.services_with(&synth, nullptr);
  midi::Sonvel sonvel(services);

  // Init and Load take no virtual time; the file begins at the Play call.
  synth.set_origin(sim.now_ms());
  sim.add_follower(&synth);
  const std::uint64_t playMs = sim.now_ms();
  if (!sonvel_tool::start_song(sonvel, options, "sonvel render")) return 1;
  const auto elapsed = [&] { return sim.now_ms() - playMs; };
  while (sonvel.player().load_state() != midi::Stopped && elapsed() < until) sim.advance(1);
  if (sonvel.player().load_state() != midi::Stopped) {
    sonvel.stop(0);
  } else {
    std::uint64_t end = std::min(until, elapsed() + tailMs);
    if (end > elapsed()) sim.advance(end - elapsed());
  }
  const std::int32_t exited = sonvel.exit();
  sim.remove_follower(&synth);

  std::string error;
  if (!synth.finish(&error)) {
    std::fprintf(stderr, "sonvel render: %s\n", error.c_str());
    return 1;
  }
  const double seconds =
      static_cast<double>(synth.frames_rendered()) / static_cast<double>(synth.sample_rate_hz());
  std::fprintf(stderr, "sonvel render: wrote %s, %.3f s (%llu frames)\n", outPath.c_str(), seconds,
               static_cast<unsigned long long>(synth.frames_rendered()));
  return exited == 0 ? 0 : 1;
}

const tools::CommandRegistration kRender("sonvel",
                                         {"render", kUsage,
                                          "render a song offline on the simulated clock through "
                                          "the synth into a WAV file",
                                          run_render});

}  // namespace
