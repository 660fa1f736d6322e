/*
 * Turns a command line into one checking run and an exit status. Parsing fills plain locals, which
 * are reshaped into targets and limits for check_assets; the report that comes back is printed as
 * text or JSON and then asked whether anything fails. Operands that cannot be sorted into targets
 * end as a usage error before any checking starts.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dpmx/asset_check.hpp"
#include "dpmx/check_report.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/tool_command.hpp"

namespace {

// Upper bound of both limit options, one day: 24 * 3600 = 86400.
constexpr double kLongestLimitSeconds = 86400;

int check(int argc, char** argv) {
  // The parser is handed the addresses of these locals, so they must outlive it and are read only
  // once parse has returned.
  std::string locatorText;
  std::vector<std::string> operands;
  bool json = false;
  std::optional<double> songSeconds;
  std::optional<double> soundSeconds;
  tools::CommandLine line(
      "dpmx", "check", "[--archive=LOCATOR] [TARGET...]",
      "Says, before a game ships, which of its songs and sounds the plug-ins will not\n"
      "find, not load or not play, and why. A TARGET is the archive, as the locator\n"
      "the host gives (\"path,offset\"; a file that begins with an archive's header\n"
      "alone), a folder (its songs and sounds, not its subfolders) or a file. Every\n"
      "entry and file is run through the plug-ins' own code on the simulated platform,\n"
      "as a script's request for it would go: the archive's lookup with its name,\n"
      "then _SonvelLoad@16 and a play for a song (.mid, .midi, .smf, or 'MThd' in its\n"
      "first bytes), _ds_init@16 and _ds_load@16 for a sound (.wav, .wave, or a RIFF\n"
      "WAVE). Files are requested under their paths as given, so run it in the game's\n"
      "folder, where the host runs, with the archive and the loose files together:\n"
      "a file and an entry of the same name once lowered are then told about.\n"
      "\n"
      "Each problem is one line: 'error' (something will fail: a name never found, a\n"
      "song that does not load, a sound whose slot stays empty) or 'warning' (it\n"
      "loads, but not as meant), the entry or file, what the script gets, why, and\n"
      "the fix. A fine item is one 'ok' line; a summary ends the list. Exit status: 0\n"
      "when nothing fails (warnings allowed), 1 when something will, 2 on a usage\n"
      "error.");
  tools::add_archive_option(line, &locatorText);
  line.custom(0, "format", "FORMAT",
              "text (the default: one line a problem) or json (one document, for scripts and "
              "build pipelines)",
              [&json](const std::string& value) {
                // An empty string accepts the value and a filled one is the error message, so json
                // changes only after the value has passed.
                if (value != "text" && value != "json") {
                  return "--format takes text or json, not '" + value + "'";
                }
                json = value == "json";
                return std::string();
              });
  line.decimal(0, "max-song", "S", "warn of a song that plays longer than S seconds", 0,
               kLongestLimitSeconds, &songSeconds);
  line.decimal(0, "max-sound", "S", "warn of a sound that lasts longer than S seconds", 0,
               kLongestLimitSeconds, &soundSeconds);
  line.operands("TARGET", 0, &operands);
  line.epilogue(
      "With --quiet only the problems are printed. The JSON document holds the\n"
      "archive's problems, one item per entry and file (its source, name, kind, the\n"
      "export and its result, whether the slot stays empty, its verdict and its\n"
      "problems, each with a stable code) and the summary's counts.");
  if (const auto exit = line.parse(argc, argv)) return *exit;
  std::optional<std::string> locator;
  // An empty text stands for no archive option. The optional tells sort_targets whether the
  // archive is already named, which decides if an operand may still be one.
  if (!locatorText.empty()) locator = locatorText;
  if (!locator && operands.empty()) return line.usage_error("nothing to check: give a TARGET");

  dpmx_check::Targets targets;
  // Only the sorting is guarded: a TargetError concerns the operands and becomes a usage error,
  // while other exceptions pass on to the caller.
  try {
    targets = dpmx_check::sort_targets(operands, locator);
  } catch (const dpmx_check::TargetError& error) {
    return line.usage_error(error.what());
  }
  dpmx_check::Limits limits;
  // An option left out keeps the default in Limits. A given one is converted from seconds, so 2.5
  // sets a limit of 2500 ms.
  if (songSeconds) limits.longestSongMs = tools::to_milliseconds(*songSeconds);
  if (soundSeconds) limits.longestSoundMs = tools::to_milliseconds(*soundSeconds);
  const dpmx_check::Report report = dpmx_check::check_assets(targets, limits);
  // quiet reaches only the text form; the JSON document is the same with or without it.
  if (json) {
    dpmx_check::print_json(report, stdout);
  } else {
    dpmx_check::print_text(report, line.quiet(), stdout);
  }
  // A full disk may show only here. Flushing before the verdict keeps a lost report from ending in
  // a success status.
  if (std::fflush(stdout) != 0) return line.failure("cannot write to stdout");
  return report.fails() ? tools::kExitFailure : tools::kExitSuccess;
}

const tools::CommandRegistration registration(
    "dpmx",
    {"check", "check [--archive LOCATOR] [TARGET...]",
     "say which songs and sounds the plug-ins will not find, load or play, and why", check});

}  // namespace
