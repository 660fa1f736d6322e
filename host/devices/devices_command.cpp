// `sonvel devices` and `pelvar devices`: the audio output devices that
// `--out device:NAME` opens, by the names SDL's audio driver gives them.

#include <cstdio>
#include <string_view>

#include "platform/audio_output.hpp"
#include "tools/command_line.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kAbout =
    "Lists the audio output devices by name, for `--out device:NAME` (plughost:\n"
    "`--audio device:NAME`, or PLATFORM_AUDIO). `--out device` opens the system's\n"
    "default one. SDL_AUDIODRIVER picks SDL's audio driver: pipewire, pulseaudio,\n"
    "alsa... The exit status is 1 when no driver could be started.";

// Both tools share this body and differ in the name passed as tool. A driver that could not be
// started has its reason printed to standard output and gives the failure status; one that started
// gives success even when it lists no devices.
int devices(const char* tool, int argc, char** argv) {
  tools::CommandLine line(tool, "devices", "", kAbout);
  // A value from parse is the exit status to return at once, before the audio driver is asked for
  // anything.
  if (const auto exit = line.parse(argc, argv)) return *exit;
  const platform::AudioDeviceList list = platform::list_audio_devices();
  if (!list.unavailable.empty()) {
    std::printf("no audio output devices: %s (SDL_AUDIODRIVER picks SDL's driver)\n",
                list.unavailable.c_str());
    return tools::kExitFailure;
  }
  std::printf("SDL audio driver: %s\n", list.driver.c_str());
  if (list.names.empty()) {
    std::printf("  (the driver lists no devices; `device` opens its default)\n");
  }
  for (const std::string& name : list.names) std::printf("  %s\n", name.c_str());
  return tools::kExitSuccess;
}

// A registration takes a plain function with no tool name among its arguments, so each tool needs
// a wrapper that supplies it.
int sonvel_devices(int argc, char** argv) { return devices("sonvel", argc, argv); }
int pelvar_devices(int argc, char** argv) { return devices("pelvar", argc, argv); }

// The registrations below are constructed during static initialization; being constexpr, this text
// is ready before them.
constexpr std::string_view kSummary =
    "list the audio output devices by name, for --out device:NAME";

// Compiled into both tools; each tool runs the commands under its own name.
const tools::CommandRegistration sonvelRegistration("sonvel", {"devices", "devices", kSummary,
                                                               sonvel_devices});
const tools::CommandRegistration pelvarRegistration("pelvar", {"devices", "devices", kSummary,
                                                               pelvar_devices});

}  // namespace
