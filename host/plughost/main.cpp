// plughost: the host stand-in. Loads SONVEL.so and PELVAR.so, resolves every
// export by the name a script calls it by, and runs a script of export calls.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/announce.hpp"
#include "platform/backends.hpp"
#include "platform/default_platform.hpp"
#include "plughost/dynamic_library.hpp"
#include "plughost/host_window.hpp"
#include "plughost/plugin_loader.hpp"
#include "plughost/script_parser.hpp"
#include "plughost/script_runner.hpp"
#include "tools/bounded_read.hpp"
#include "tools/command_line.hpp"

namespace {

#if defined(_WIN32)
// A macro, because the help texts in main join it to the string literals around it at compile
// time.
#define PLUGHOST_SUFFIX ".dll"
#else
#define PLUGHOST_SUFFIX ".so"
#endif

// A platform option's help, from the backends' table: this system's choices,
// each with its line, and the default.
template <typename Row>
std::string platform_help(const char* what, std::span<const Row> rows, const char* byDefault) {
  return std::string(what) + ": " + platform::choice_help(rows) + " (default: " + byDefault + ")";
}

// Far more than any script of export calls; a bound so that a wrong file
// (a device, a disk image) is refused instead of read until memory runs out.
constexpr std::uint64_t kMaxScriptBytes = 8u << 20;
// The limit 8u << 20 is 8 * 1,048,576 = 8,388,608 bytes. This text states the same figure, so the
// two have to change together.
constexpr const char* kScriptTooLarge = "a script holds at most 8 MiB";

// Fills text from the file, or from standard input when the path is "-". It returns false when the
// reader refuses, with the reason left to the reader to put in *problem; text is assigned even
// then, so the caller has to look at the result first.
bool read_script(const std::string& path, std::string& text, std::string* problem) {
  std::vector<unsigned char> bytes;
  const bool read =
      path == "-"
          ? tools::read_stream(stdin, kMaxScriptBytes, kScriptTooLarge, bytes, problem)
          : tools::read_regular_file(path, kMaxScriptBytes, kScriptTooLarge, bytes, problem);
  text.assign(bytes.begin(), bytes.end());
  return read;
}

}  // namespace

// Works in stages, and a failure in one ends the run: the options, the script's reading and
// parsing, the paths and the directory, the platform, the plug-ins, and last the script itself. A
// script with a syntax error is therefore refused before either plug-in is loaded. From the
// reading of the script onward, each failure returns 1.
int main(int argc, char** argv) {
#if defined(_WIN32)
  // Lines end as on Linux, so that one script prints the same bytes on both.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Filled in before the command line is parsed, so that --sonvel and --pelvar simply overwrite
  // the default.
  plughost::PluginPaths paths = plughost::default_plugin_paths();
  // Without the shared platform (the shipped DLLs need none) the plug-ins run
  // on the system's own services, and there is nothing to choose.
  const bool platformPresent = plughost::shared_platform_present();
  platform::Settings settings;
  std::string environmentError;
  // A bad environment value is only remembered here and reported after the command line has been
  // parsed. Without the platform library the environment is not consulted, and this counts as a
  // success.
  const bool environmentOk =
      !platformPresent || platform::settings_from_environment(settings, &environmentError);
  plughost::RunSetup setup;
  std::string scriptPath;
  std::string directory;
  bool checkOnly = false;

  tools::CommandLine line(
      "plughost", "", "[options] SCRIPT",
      "Loads the SONVEL and PELVAR plug-ins and runs SCRIPT, a file of export calls,\n"
      "printing each call's result. '-' reads the script from standard input. The\n"
      "platform options start from the environment: PLATFORM_BACKEND, PLATFORM_MIDI,\n"
      "PLATFORM_SOUND, PLATFORM_AUDIO, PLATFORM_SOUNDFONT, PLATFORM_RESAMPLER. Exit\n"
      "status: 0 when the whole script ran and every expect held, 1 on a bad script,\n"
      "a failed expectation or a library that does not load, 2 on a bad command line.");
  // A second, untouched set of settings: the help shows these as the defaults, whatever the
  // environment has put into the settings above.
  const platform::Settings defaults;
  // Makes the handler for one platform option. The handler answers an empty string when the value
  // was taken and otherwise the message to show. It holds the name by value, since it is called
  // after this outer function has returned, and the settings by reference, so that a value given
  // on the command line replaces the one from the environment.
  const auto platformOption = [&](const char* name) {
    return [&settings, platformPresent, name](const std::string& value) {
      if (!platformPresent) {
        return std::string("--") + name +
               " is a setting of " PLUGHOST_PLATFORM_LIBRARY
               ", which is neither beside plughost.exe nor on the path";
      }
      std::string error;
      return platform::set_option(settings, name, value, &error) ? std::string() : error;
    };
  };
  line.path(0, "sonvel", "PATH",
            "the SONVEL plug-in (default: SONVEL" PLUGHOST_SUFFIX
            " beside plughost, else in the plug-in folder)",
            &paths.sonvel)
      .path(0, "pelvar", "PATH",
            "the PELVAR plug-in (default: PELVAR" PLUGHOST_SUFFIX
            " beside plughost, else in the plug-in folder)",
            &paths.pelvar);
  // The help texts are built by calls into the platform's tables, so this branch is taken only
  // when the library is there. The other branch registers the same six option names without those
  // calls, and a new platform option needs an entry in both.
  if (platformPresent) {
    line.custom(0, "backend", platform::choice_forms(platform::backend_rows()),
                platform_help("the platform", platform::backend_rows(),
                              platform::backend_name(defaults.backend)),
                platformOption("backend"))
        .custom(0, "midi", platform::choice_forms(platform::midi_sink_rows()),
                platform_help("where SONVEL's MIDI goes", platform::midi_sink_rows(),
                              platform::midi_sink_name(defaults.midi)),
                platformOption("midi"))
        .custom(0, "sound", platform::choice_forms(platform::sound_device_rows()),
                platform_help("what serves PELVAR's sound device", platform::sound_device_rows(),
                              platform::sound_device_name(defaults.sound)),
                platformOption("sound"))
        .path(0, "soundfont", "PATH", "the General MIDI sound font for the synth",
              platformOption("soundfont"))
        .custom(0, "audio", platform::choice_forms(platform::audio_output_rows()),
                platform_help("where heard sound goes", platform::audio_output_rows(),
                              defaults.audio.c_str()) +
                    "; with wav:PATH the synth writes PATH and the mixer PATH with -effects added",
                platformOption("audio"))
        .custom(0, "resampler", platform::choice_forms(platform::resampler_rows()),
                platform_help("how the mixer changes a sound's rate", platform::resampler_rows(),
                              platform::resampler_name(defaults.resampler)),
                platformOption("resampler"));
  } else {
    // The table of the platform's choices is in its library.
    for (const char* name : {"backend", "midi", "sound", "soundfont", "audio", "resampler"}) {
      // The names stay registered so that using one is answered with the handler's message about
      // the absent library, not treated as an unknown option.
      line.custom(0, name, "CHOICE",
                  "a setting of " PLUGHOST_PLATFORM_LIBRARY ", which is not here",
                  platformOption(name));
    }
  }
  line.custom(0, "set", "NAME=TEXT", "gives the script's text NAME another value",
              [&setup](const std::string& text) {
                // Splits at the first '=', so the value may hold more of them: "a=b=c" gives the
                // text a the value "b=c". "a=" gives an empty value, while "=b" and "a" are
                // refused. A name set twice keeps the last value.
                const std::size_t equals = text.find('=');
                if (equals == std::string::npos || equals == 0) {
                  return "--set needs NAME=TEXT, not '" + text + "'";
                }
                setup.textOverrides[text.substr(0, equals)] = text.substr(equals + 1);
                return std::string();
              })
      .path('C', "directory", "DIR", "runs in DIR (the script's path is taken before)", &directory)
      .flag(0, "check", "only parses the script", &checkOnly)
      .operand("SCRIPT", &scriptPath);
  // parse answers an exit status when the run should end here, and nothing when the options are
  // stored and work can go on.
  if (const auto exit = line.parse(argc, argv)) return *exit;
  // Looks only at what the environment gave, so a bad value there ends the run even when an option
  // sets the same thing properly.
  if (!environmentOk) return line.usage_error(environmentError);

  std::string source;
  // Read before the change of directory further down, so that a relative script path starts from
  // where the command was typed.
  if (std::string problem; !read_script(scriptPath, source, &problem)) {
    std::fprintf(stderr, "plughost: cannot read %s: %s\n", scriptPath.c_str(), problem.c_str());
    return 1;
  }
  plughost::ParsedScript script = plughost::parse_script(source);
  if (script.error) {
    std::fprintf(stderr, "plughost: %s:%d: %s\n", scriptPath.c_str(), script.error->line,
                 script.error->message.c_str());
    return 1;
  }
  // Leaves before the platform is configured and the plug-ins are loaded, so a script can be
  // checked where neither plug-in is present.
  if (checkOnly) {
    std::printf("%s: %zu statements\n", scriptPath.c_str(), script.statements.size());
    return 0;
  }
  // Paths given on the command line mean what they meant where it was typed.
  std::error_code ignored;
  paths.sonvel = std::filesystem::absolute(paths.sonvel, ignored).string();
  paths.pelvar = std::filesystem::absolute(paths.pelvar, ignored).string();
  // Empty means that no directory was asked for. The change holds for the whole process, so
  // relative file names opened from here on start in DIR; this is why the plug-in paths are made
  // absolute first.
  if (!directory.empty()) {
    std::error_code changeError;
    std::filesystem::current_path(directory, changeError);
    if (changeError) {
      std::fprintf(stderr, "plughost: cannot change to %s: %s\n", directory.c_str(),
                   changeError.message().c_str());
      return 1;
    }
  }

  // The platform is an operating system to the plug-ins: it is set up before
  // they are loaded, and they find it already there.
  std::string error;
  // Set ahead of configure, so that the choice is already in force while the platform is being set
  // up.
  if (platformPresent) platform::set_quiet(line.quiet());
  if (platformPresent && !platform::configure(settings, &error)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    return 1;
  }
  plughost::LoadedPlugins plugins;
  if (auto loadError = plughost::load_plugins(paths, plugins)) {
    std::fprintf(stderr, "plughost: %s\n", loadError->c_str());
    return 1;
  }
  // The table is in the order of kExports, which is also the order a call statement's exportIndex
  // counts in.
  setup.exports = plugins.exports;
#if defined(_WIN32)
  // The number passed in goes unused, because Windows chooses the handle itself. On other systems
  // makeWindow is left as RunSetup initialises it.
  setup.makeWindow = [](std::int32_t, std::string* why) {
    return plughost::make_hidden_window(why);
  };
#endif
  if (platformPresent) {
    setup.wait = platform::wait;
  } else {
    // Without the platform a wait blocks this thread in real time: "wait 500" sleeps for at least
    // 500 milliseconds.
    setup.wait = [](std::uint32_t ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  }

  auto runError = plughost::run_script(script.statements, setup);
  // Comes before the error is looked at, so that the platform is shut down after a failed script
  // as well as after a good one.
  if (platformPresent) platform::shutdown();
  if (runError) {
    // A line above 0 points into the script and is printed after its path; otherwise the message
    // stands alone.
    if (runError->line > 0) {
      std::fprintf(stderr, "plughost: %s:%d: %s\n", scriptPath.c_str(), runError->line,
                   runError->message.c_str());
    } else {
      std::fprintf(stderr, "plughost: %s\n", runError->message.c_str());
    }
    return 1;
  }
  return 0;
}
