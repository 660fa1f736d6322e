// plughost: the host stand-in. Loads SONVEL.so and PELVAR.so, resolves every
// export by the name a script calls it by, and runs a script of export calls.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/default_platform.hpp"
#include "plughost/plugin_loader.hpp"
#include "plughost/script_parser.hpp"
#include "plughost/script_runner.hpp"
#include "tools/bounded_read.hpp"

namespace {

constexpr const char* kUsage =
    "usage: plughost [options] SCRIPT\n"
    "\n"
    "Loads the SONVEL and PELVAR plug-ins and runs SCRIPT, a file of export calls,\n"
    "printing each call's result. '-' reads the script from standard input.\n"
    "\n"
    "options:\n"
    "  --sonvel PATH       the SONVEL plug-in (default: SONVEL.so in the plug-in folder)\n"
    "  --pelvar PATH       the PELVAR plug-in (default: PELVAR.so in the plug-in folder)\n"
    "  --backend sim|real  simulated platform (virtual time) or the real one (default: real)\n"
    "  --midi synth|log|null|record\n"
    "                      where SONVEL's MIDI goes (default: synth)\n"
    "  --sound mixer|sim|null\n"
    "                      what serves PELVAR's sound device (default: mixer)\n"
    "  --soundfont PATH    the General MIDI sound font for the synth\n"
    "  --audio device|wav:PATH|null\n"
    "                      where heard sound goes (default: device); with wav:PATH the\n"
    "                      synth writes PATH and the mixer PATH with -effects added\n"

    "  --set NAME=TEXT     gives the script's text NAME another value\n"
    "  -C DIR              runs in DIR (the script's path is taken before)\n"
    "  --check             only parses the script\n"
    "  -h, --help          this text\n"
    "\n"
    "The platform options start from the environment: PLATFORM_BACKEND, PLATFORM_MIDI,\n"
    "PLATFORM_SOUND, PLATFORM_AUDIO, PLATFORM_SOUNDFONT.\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "plughost: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Far more than any script of export calls; a bound so that a wrong file
// (a device, a disk image) is refused instead of read until memory runs out.
constexpr std::uint64_t kMaxScriptBytes = 8u << 20;
constexpr const char* kScriptTooLarge = "a script holds at most 8 MiB";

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

int main(int argc, char** argv) {
  plughost::PluginPaths paths = plughost::default_plugin_paths();
  platform::Settings settings;
  std::string environmentError;
  bool environmentOk = platform::settings_from_environment(settings, &environmentError);
  plughost::RunSetup setup;
  std::string scriptPath;
  std::string directory;
  bool checkOnly = false;

  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        return false;
      }
      into = argv[++i];
      return true;
    };
    std::string text;
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (option == "--check") {
      checkOnly = true;
    } else if (option == "--sonvel" || option == "--pelvar" || option == "--backend" ||
               option == "--midi" || option == "--sound" || option == "--soundfont" ||
               option == "--audio" || option == "--set" || option == "-C") {
      if (!value(text)) {
        return usage_error(option + " needs a value");
      }
      if (option == "--sonvel") {
        paths.sonvel = text;
      } else if (option == "--pelvar") {
        paths.pelvar = text;
      } else if (option == "--set") {
        std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
          return usage_error("--set needs NAME=TEXT, not '" + text + "'");
        }
        setup.textOverrides[text.substr(0, equals)] = text.substr(equals + 1);
      } else if (option == "-C") {
        directory = text;
      } else {
        std::string error;
        if (!platform::set_option(settings, option.substr(2), text, &error)) {
          return usage_error(error);
        }
      }
    } else if (!option.empty() && option[0] == '-' && option != "-") {
      return usage_error("unknown option '" + option + "'");
    } else if (scriptPath.empty()) {
      scriptPath = option;
    } else {
      return usage_error("one script at a time ('" + scriptPath + "' and '" + option + "')");
    }
  }
  if (scriptPath.empty()) {
    return usage_error("no script given");
  }
  if (!environmentOk) {
    std::fprintf(stderr, "plughost: %s\n", environmentError.c_str());
    return 2;
  }

  std::string source;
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
  if (checkOnly) {
    std::printf("%s: %zu statements\n", scriptPath.c_str(), script.statements.size());
    return 0;
  }
  // Paths given on the command line mean what they meant where it was typed.
  std::error_code ignored;
  paths.sonvel = std::filesystem::absolute(paths.sonvel, ignored).string();
  paths.pelvar = std::filesystem::absolute(paths.pelvar, ignored).string();
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    std::fprintf(stderr, "plughost: cannot change to %s: %s\n", directory.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // The platform is an operating system to the plug-ins: it is set up before
  // they are loaded, and they find it already there.
  std::string error;
  if (!platform::configure(settings, &error)) {
    std::fprintf(stderr, "plughost: %s\n", error.c_str());
    return 1;
  }
  plughost::LoadedPlugins plugins;
  if (auto loadError = plughost::load_plugins(paths, plugins)) {
    std::fprintf(stderr, "plughost: %s\n", loadError->c_str());
    return 1;
  }
  setup.exports = plugins.exports;
  setup.wait = platform::wait;

  auto runError = plughost::run_script(script.statements, setup);
  platform::shutdown();
  if (runError) {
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
