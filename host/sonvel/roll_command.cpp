// `sonvel roll FILE OUT.png|OUT.svg [options]`: the song as a piano roll.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "archive/archive_directory.hpp"
#include "sonvel/roll_meter.hpp"
#include "sonvel/roll_picture.hpp"
#include "sonvel/roll_score.hpp"
#include "sonvel/smf_meta.hpp"
#include "sonvel/song_options.hpp"
#include "sonvel/time_text.hpp"
#include "tools/bounded_read.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/file_origin.hpp"
#include "tools/standard_input.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "roll [options] FILE OUT.png|OUT.svg";
// A song whose waits run on for a day is drawn over its first minute.
constexpr std::uint64_t kEndlessSongMs = 60000;

// Runs only for a non-null pointer, as unique_ptr promises, so a failed fopen is not closed.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The song's meta events, from where the plug-in read it; none when the
// file cannot be read again (the picture then lacks a title and has 4/4).
sonvel_tool::SongMeta read_meta(const sonvel_tool::SongOptions& options, bool archiveOpened) {
  // find_origin settles whether the song came from the archive or from disk, using what the load
  // itself found out about the archive.
  const tools::FileOrigin origin = tools::find_origin(options.file, options.locator, archiveOpened);
  try {
    if (origin.inArchive) {
      const archive::Locator locator = archive::parse_locator(options.locator);
      const archive::Directory directory = archive::read_directory(locator);
      const archive::DirectoryEntry* entry = archive::find_entry(directory, options.file);
      // An entry that is not found or an archive that will not open gives empty metadata, not an
      // error: the picture can be drawn without it.
      if (entry == nullptr) return {};
      const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(locator.path.c_str(), "rb"));
      if (file == nullptr) return {};
      // The entry is read in place from the archive file, bounded by its position and size;
      // nothing is extracted.
      return sonvel_tool::read_song_meta(file.get(),
                                         static_cast<std::uint64_t>(entry->dataPosition),
                                         static_cast<std::uint64_t>(entry->entrySize));
    }
  } catch (const std::exception&) {
    // Parsing the locator or reading the directory may throw; that too only costs the title and
    // the signatures.
    return {};
  }
  // Standard input was read once into a file of its own, which the plug-in loaded.
  const std::string disk = tools::path_to_load(options.file);
  // The size is needed as the bound for reading, so a path whose size cannot be told is given up
  // here.
  const tools::FileSize size = tools::regular_file_size(disk);
  if (!size.problem.empty()) return {};
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(disk.c_str(), "rb"));
  if (file == nullptr) return {};
  return sonvel_tool::read_song_meta(file.get(), 0, size.bytes);
}

// Runs over the song twice. The survey finds its length and what is in it, the layout turns that
// into a number of columns, and the summary then gathers the notes and values for just those
// columns. Nothing is written before draw_roll, so a failure up to there leaves no file.
int run_roll(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::string out;
  std::optional<double> seconds;
  std::optional<long long> width, height;
  sonvel_tool::TimeAxis axis = sonvel_tool::TimeAxis::Bars;
  tools::CommandLine line(
      "sonvel", "roll", "[options] FILE OUT.png|OUT.svg",
      "Draws FILE as a piano roll: the song's merged event list placed in time as the\n"
      "clock sends it, from the Play call, and pitch up, each note a box coloured by its\n"
      "channel, under a title and a legend of the channels with their General MIDI\n"
      "programs. Channel 10's drums have a lane of their own, a named row per drum\n"
      "sound. Time runs in bars and beats, from the tempo map and the song's time\n"
      "signatures (4/4 until the first), or in seconds. Below are lanes for the tempo\n"
      "the clock plays, and for channel volume and pan (controllers 7 and 10 as the\n"
      "clock sends them, master volume and pan applied), each with its scale; with\n"
      "--loop, a dashed line where the song starts over. The picture is drawn at its\n"
      "own resolution, so its size and the memory it takes do not grow with the\n"
      "number of notes. OUT's extension gives the format, PNG or SVG (sized in\n"
      "pixels); it is written whole or not at all, and a link keeps its link.");
  sonvel_tool::add_song_options(line, options);
  tools::add_seconds_option(line, "default: the song's end, or a minute when it never ends",
                            &seconds);
  line.integer(0, "width", "PX", "the picture's width in pixels (default 1200)", 200, 20000,
               &width);
  line.integer(0, "height", "PX", "the picture's height in pixels (default 640)", 300, 20000,
               &height);
  line.custom(0, "axis", "bars|seconds",
              "time across in bars and beats (the default; a song in SMPTE time has none) or "
              "in seconds",
              [&axis](const std::string& value) {
                // An empty string accepts the value; any other is the message shown.
                if (value == "bars" || value == "seconds") {
                  axis = value == "bars" ? sonvel_tool::TimeAxis::Bars
                                         : sonvel_tool::TimeAxis::Seconds;
                  return std::string();
                }
                return "--axis takes bars or seconds, not '" + value + "'";
              });
  line.operand("FILE", &options.file).operand("OUT", &out);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  // Checked before the song is loaded, since a wrong extension would otherwise show only after
  // both runs.
  if (!sonvel_tool::roll_format_known(out)) {
    return line.usage_error("'" + out + "' is neither a .png nor an .svg file");
  }

  sonvel_tool::RollSong song(options);
  if (!song.load(line)) return tools::kExitFailure;
  // Needs the load above, which tells whether the archive was opened.
  const sonvel_tool::SongMeta meta = read_meta(options, song.archive_opened());
  // The tick positions of the signatures mean something only with the song's own ticks per
  // quarter.
  const sonvel_tool::Meter meter(meta.signatures, song.song().ticksPerQuarter);
  // Kept apart from zero: no --seconds means up to the song's end, or over kEndlessSongMs when it
  // has none.
  const std::optional<std::uint64_t> untilMs =
      seconds ? std::optional<std::uint64_t>(tools::to_milliseconds(*seconds)) : std::nullopt;
  const std::optional<sonvel_tool::RollSurvey> survey =
      sonvel_tool::survey_song(song, meter, options, untilMs, kEndlessSongMs);
  if (!survey) return line.failure("the song did not play on the simulated clock");
  sonvel_tool::RollSize size;
  if (width) size.widthPx = static_cast<unsigned>(*width);
  if (height) size.heightPx = static_cast<unsigned>(*height);
  // The size, if not given, keeps RollSize's defaults. The layout must come before the summary, as
  // it fixes the column count and the stride of the bar lines.
  const sonvel_tool::RollLayout layout =
      sonvel_tool::roll_layout(*survey, meta, options.file, size, axis);
  const sonvel_tool::RollSummary summary =
      sonvel_tool::summarise_song(song, meter, options, *survey, sonvel_tool::summary_plan(layout));
  std::string error;
  if (!sonvel_tool::draw_roll(*survey, summary, layout, out, &error)) return line.failure(error);
  const std::uint64_t notes = survey->notes();
  // Said only after the file is in place; one note is told in the singular.
  line.note("drew " + out + ": " + std::to_string(notes) + (notes == 1 ? " note" : " notes") +
            " over " + sonvel_tool::minutes_seconds(survey->endMs));
  return tools::kExitSuccess;
}

// Registered by its constructor at static initialisation; no other code here names the object or
// calls run_roll.
const tools::CommandRegistration kRoll(
    "sonvel",
    {"roll", kUsage,
     "draw a song as a piano roll (PNG or SVG): a legend, bars and beats, a drum lane, and "
     "tempo, volume and pan lanes",
     run_roll});

}  // namespace
