// Each setting by its name, and each choice by the name its row in the
// backends' table gives it.

#include <span>
#include <string>
#include <string_view>

#include "default/settings_rules.hpp"
#include "platform/audio_output.hpp"
#include "platform/backends.hpp"

namespace platform {

namespace {

#if defined(_WIN32)
// Turns a setting's name and text into a field of Settings, and holds the checks on whole
// settings. set_option picks the field by name; choices are looked up in the backends' rows by
// parse_name, the audio text is tried by the audio parser, and the sound font is stored as given.
// Failures go through say to an optional error string, and a refused value leaves the settings as
// they were.
constexpr const char* kThisSystem = "Windows";
#else
constexpr const char* kThisSystem = "Linux";
#endif

// Sets `into` from its name; false with *error naming the choices otherwise.
template <typename Row, typename Enum>
bool parse_name(std::span<const Row> rows, std::string_view setting, std::string_view text,
                Enum& into, std::string* error) {
  const std::string quoted = "`" + std::string(text) + "`";
  for (const Row& row : rows) {
    if (text != row.choice.name) continue;
    // A choice that exists but is not in this build gets its own message, so it is not mistaken
    // for a misspelling.
    if (!row.choice.available) {
      say(error, "platform: " + std::string(setting) + " " + quoted + " is not in the " +
                     kThisSystem + " build; it has " + choice_forms(rows));
      return false;
    }
    into = row.id;
    return true;
  }
  say(error, "platform: " + std::string(setting) + " " + quoted + " is not " + choice_forms(rows));
  return false;
}

bool audio_accepted(std::string_view audio, std::string* error) {
  AudioOutput output;
  std::string why;
  // The parsed output is thrown away: Settings keeps the text, which make_sound parses again.
  if (parse_audio_output(audio, output, why)) return true;
  say(error, "platform: audio: " + why);
  return false;
}

// A sink alone, or one with its destination (`jack:DESTINATION`,
// `seq:CLIENT:PORT`), which is kept beside it.
bool parse_midi(std::string_view text, Settings& settings, std::string* error) {
  const std::optional<MidiChoice> choice = parse_midi_choice(text);
  // Text that parse_midi_choice turns down is looked up whole, so the error quotes what was given.
  const std::string_view name = choice ? midi_sink_name(choice->sink) : text;
  MidiSink sink = settings.midi;
  if (!parse_name(midi_sink_rows(), "midi", name, sink, error)) return false;
  // Sink and destination change together, so one sink's destination is not left beside another
  // sink.
  settings.midi = sink;
  settings.midiDestination = choice ? choice->destination : std::string();
  return true;
}

}  // namespace

void say(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

bool consistent(const Settings& settings, std::string* error) {
  if (settings.sound == SoundDevice::Sim && settings.backend != Backend::Sim) {
    say(error, "platform: sound device `sim` needs the `sim` backend");
    return false;
  }
  return audio_accepted(settings.audio, error);
}

// configure() accepts settings for a platform already built only if this holds; a field not
// compared here could differ unnoticed.
bool same(const Settings& a, const Settings& b) {
  return a.backend == b.backend && a.midi == b.midi && a.midiDestination == b.midiDestination &&
         a.sound == b.sound && a.audio == b.audio && a.soundFont == b.soundFont &&
         a.resampler == b.resampler;
}

bool set_option(Settings& settings, std::string_view name, std::string_view value,
                std::string* error) {
  if (name == "backend") return parse_name(backend_rows(), name, value, settings.backend, error);
  if (name == "midi") return parse_midi(value, settings, error);
  if (name == "sound") return parse_name(sound_device_rows(), name, value, settings.sound, error);
  if (name == "audio") {
    if (!audio_accepted(value, error)) return false;
    settings.audio = std::string(value);
    return true;
  }
  if (name == "soundfont") {
    settings.soundFont = std::string(value);
    return true;
  }
  if (name == "resampler") {
    return parse_name(resampler_rows(), name, value, settings.resampler, error);
  }
  say(error, "platform: no setting named `" + std::string(name) + "`");
  return false;
}

}  // namespace platform
