// `sonvel roll FILE OUT.png|OUT.svg [options]`: the song as a piano roll.

#include <cstdint>
#include <string>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel/roll_picture.hpp"
#include "sonvel/roll_score.hpp"
#include "sonvel/song_run.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "roll [options] FILE OUT.png|OUT.svg";
// A song whose waits run on for a day is drawn over its first minute.
constexpr double kEndlessSongSeconds = 60;

int run_roll(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::string out;
  std::optional<double> seconds;
  std::optional<long long> width, height;
  tools::CommandLine line(
      "sonvel", "roll", "[options] FILE OUT.png|OUT.svg",
      "Draws FILE as a piano roll: the song's merged event list placed in time as the\n"
      "clock sends it, from the Play call, seconds across and pitch up, each note a box\n"
      "coloured by its channel; below, lanes for the tempo, and for channel volume and\n"
      "pan (controllers 7 and 10 as the clock sends them, master volume and pan\n"
      "applied); with --loop, a dashed line where the song starts over. OUT's extension\n"
      "gives the format, PNG or SVG.");
  sonvel_tool::add_song_options(line, options);
  tools::add_seconds_option(line, "default: the song's end, or a minute when it never ends",
                            &seconds);
  line.integer(0, "width", "PX", "the picture's width in pixels (default 1200)", 200, 20000,
               &width);
  line.integer(0, "height", "PX", "the picture's height in pixels (default 640)", 300, 20000,
               &height);
  line.operand("FILE", &options.file).operand("OUT", &out);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  if (!sonvel_tool::roll_format_known(out)) {
    return line.usage_error("'" + out + "' is neither a .png nor an .svg file");
  }

  sonvel_tool::SimSonvel simulated;
  midi::Sonvel& sonvel = simulated.sonvel;
  if (!sonvel_tool::load_song(sonvel, options, &line)) return tools::kExitFailure;
  const std::optional<sonvel_tool::SongTimeline> timeline = sonvel_tool::simulate_song(options);
  if (!timeline) return line.failure("the song did not play on the simulated clock");
  const double fallback = timeline->complete ? 0 : kEndlessSongSeconds;
  const std::uint64_t untilMs =
      seconds ? tools::to_milliseconds(*seconds)
              : (timeline->complete ? UINT64_MAX : tools::to_milliseconds(fallback));
  sonvel_tool::RollSize size;
  if (width) size.widthPx = static_cast<unsigned>(*width);
  if (height) size.heightPx = static_cast<unsigned>(*height);
  const sonvel_tool::RollScore score = sonvel_tool::make_roll_score(
      *sonvel.songs().find_song(sonvel_tool::kSongNumber), *timeline, options, untilMs);
  std::string error;
  if (!sonvel_tool::draw_roll(score, size, out, &error)) return line.failure(error);
  line.note("drew " + out + ": " + std::to_string(score.notes.size()) + " notes over " +
            sonvel_tool::minutes_seconds(score.endMs));
  sonvel.exit();
  return tools::kExitSuccess;
}

const tools::CommandRegistration kRoll(
    "sonvel",
    {"roll", kUsage, "draw a song as a piano roll (PNG or SVG) with tempo, volume and pan lanes",
     run_roll});

}  // namespace
