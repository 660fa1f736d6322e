// The settings as environment variables, which every program reads and a
// plug-in with its own copy of the platform is handed.

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "default/settings_rules.hpp"

namespace platform {

namespace {

// Carries a Settings value through environment variables in both directions, with one table
// pairing each variable with its setting name. Writing goes through setting_text and reading
// through set_option, so the text written for a setting must stay in the form set_option parses.
// Reading changes only the settings whose variables hold text that is accepted.
constexpr std::array<std::pair<const char*, const char*>, 6> kVariables{{
    {"PLATFORM_BACKEND", "backend"},
    {"PLATFORM_MIDI", "midi"},
    {"PLATFORM_SOUND", "sound"},
    {"PLATFORM_AUDIO", "audio"},
    {"PLATFORM_SOUNDFONT", "soundfont"},
    {"PLATFORM_RESAMPLER", "resampler"},
}};

// The text of one setting, as set_option reads it.
std::string setting_text(const Settings& settings, std::string_view name) {
  if (name == "backend") return backend_name(settings.backend);
  if (name == "midi") {
    const std::string sink = midi_sink_name(settings.midi);
    return settings.midiDestination.empty() ? sink : sink + ":" + settings.midiDestination;
  }
  if (name == "sound") return sound_device_name(settings.sound);
  if (name == "audio") return settings.audio;
  if (name == "resampler") return resampler_name(settings.resampler);
  // Of the names in kVariables only `soundfont` reaches this line; a new row without its own test
  // above would be given the sound font's text.
  return settings.soundFont;
}

void set_environment(const char* variable, const std::string& value) {
#if defined(_WIN32)
  // An empty value removes the variable here, while setenv keeps it with empty text;
  // settings_from_environment skips both.
  _putenv_s(variable, value.c_str());
#else
  setenv(variable, value.c_str(), 1);
#endif
}

}  // namespace

void settings_to_environment(const Settings& settings) {
  for (const auto& [variable, name] : kVariables) {
    set_environment(variable, setting_text(settings, name));
  }
}

bool settings_from_environment(Settings& settings, std::string* error) {
  bool allKnown = true;
  for (const auto& [variable, name] : kVariables) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string why;
    if (!set_option(settings, name, value, &why)) {
      say(error, why + " (from " + variable + ")");
      allKnown = false;
    }
  }
  return allKnown;
}

}  // namespace platform
