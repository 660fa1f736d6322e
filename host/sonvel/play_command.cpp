// `sonvel play FILE [options]`: the plug-in's player on the real timer, heard
// through the synth (or logged, or dropped), with keys on a terminal.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "midi/sonvel_instance.hpp"
#include "platform/audio_output.hpp"
#include "platform/backends.hpp"
#include "sonvel/song_run.hpp"
#include "sonvel/song_start.hpp"
#include "sonvel/terminal_keys.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/interrupt.hpp"
#include "tools/levels.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "play [options] FILE";
constexpr int kProgressIntervalMs = 100;
// Time for the last notes of a song that ends by itself to fade.
constexpr std::uint64_t kFadeMs = 1500;
// The song played from --start, beside the song as loaded.
constexpr std::int32_t kStartedSong = 2;
constexpr double kVolumeStepDecibels = 2;
constexpr double kPanStepPercent = 10;

bool player_output(const platform::MidiSinkRow& row) { return row.playerOutput; }
bool heard_through_the_synth(const platform::ChoiceInfo& row) {
  return row.name != std::string_view("null");
}

// The MIDI sink that --out names by its own name (log, jack:PORT), else the
// synth, whose sound goes where --out says.
std::optional<platform::MidiChoice> named_sink(std::string_view out) {
  std::optional<platform::MidiChoice> choice = platform::parse_midi_choice(out);
  if (!choice || !platform::row_of(choice->sink).playerOutput) return std::nullopt;
  return choice;
}

bool known_output(std::string_view out) {
  platform::AudioOutput audio;
  std::string ignored;
  return named_sink(out) || platform::parse_audio_output(out, audio, ignored);
}

// The MIDI output that --out names; null with a message when it cannot start.
platform::BuiltMidiSink make_sink(std::string_view out, const sonvel_tool::SongOptions& options,
                                  const platform::Clock& clock, const tools::CommandLine& line) {
  platform::MidiSinkSetup setup;
  setup.clock = &clock;
  setup.soundFont = options.soundFont;
  platform::MidiSink sink = platform::MidiSink::Synth;
  if (const auto named = named_sink(out)) {
    sink = named->sink;
    setup.destination = named->destination;
  } else {
    setup.audio = std::string(out);
  }
  platform::BuiltMidiSink built = platform::build_midi_sink(sink, setup);
  if (!built.ready) {
    line.failure(built.said);
    return {};
  }
  if (!built.said.empty()) line.note(built.said);
  return built;
}

// What the keys have changed, shown in the progress line.
struct Controls {
  double volumeDecibels = 0;
  double panPercent = 0;
  std::int32_t tempoOffsetBpm = 0;
};

std::string pan_text(double percent) {
  const long rounded = std::lround(percent);
  if (rounded == 0) return "centre";
  return (rounded < 0 ? "L" : "R") + std::to_string(std::labs(rounded)) + "%";
}

void show_progress(std::uint64_t songMs, const sonvel_tool::SongTimeline& timeline,
                   const sonvel_tool::SongOptions& options, const Controls& controls, bool paused,
                   bool keys) {
  // A looping song's second pass starts over on the same time line.
  const std::uint64_t passMs = timeline.totalMs + midi::kStartDelayMs;
  const std::uint64_t inPass =
      options.loop && passMs > 0 && songMs > passMs ? (songMs - passMs) % passMs : songMs;
  const double bpm = timeline.bpm_at(inPass) + controls.tempoOffsetBpm;
  std::fprintf(stderr, "\r%s / %s%s  %.1f bpm (%+d)  %.0f dB  %s%s%s\x1b[K",
               sonvel_tool::minutes_seconds(songMs).c_str(),
               sonvel_tool::minutes_seconds(timeline.totalMs).c_str(),
               options.loop ? " looping" : "", bpm, controls.tempoOffsetBpm,
               controls.volumeDecibels, pan_text(controls.panPercent).c_str(),
               paused ? "  paused" : "", keys ? "  [space + - arrows q]" : "");
  std::fflush(stderr);
}

// Applies one key; true when it asks to stop.
bool apply_key(sonvel_tool::Key key, midi::Sonvel& sonvel, Controls& controls) {
  using sonvel_tool::Key;
  switch (key) {
    case Key::PauseResume:
      sonvel.pause(0);
      break;
    case Key::TempoUp:
    case Key::TempoDown:
      controls.tempoOffsetBpm += key == Key::TempoUp ? 1 : -1;
      sonvel.tempo(controls.tempoOffsetBpm);
      break;
    case Key::VolumeUp:
    case Key::VolumeDown:
      controls.volumeDecibels =
          std::clamp(controls.volumeDecibels +
                         (key == Key::VolumeUp ? kVolumeStepDecibels : -kVolumeStepDecibels),
                     tools::kQuietestDecibels, 0.0);
      sonvel.volume(tools::sonvel_master_volume(controls.volumeDecibels));
      break;
    case Key::PanLeft:
    case Key::PanRight:
      controls.panPercent = std::clamp(
          controls.panPercent + (key == Key::PanRight ? kPanStepPercent : -kPanStepPercent), -100.0,
          100.0);
      sonvel.pan(tools::sonvel_master_pan(controls.panPercent));
      break;
    case Key::Quit:
      return true;
  }
  return false;
}

int run_play(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::string out = "device";
  std::optional<double> seconds;
  std::optional<double> startSeconds;
  tools::CommandLine line(
      "sonvel", "play", "[options] FILE",
      "Plays FILE with the plug-in's own player on the real timer, and shows the time\n"
      "played, the song's length, its tempo, volume and pan. On a terminal, keys steer\n"
      "it: space pauses and resumes, + and - change the tempo offset by 1 bpm, up and\n"
      "down the volume by 2 dB, left and right the pan by 10 %, q stops. Ctrl-C stops\n"
      "it too (exit status 130); either way Stop resets the device, so no note is left\n"
      "sounding. The calls made: Init; Load(FILE, song 1, LOCATOR); Volume, Pan and\n"
      "Tempo when given; Play(1, loop, resolution); Pause, Tempo, Volume, Pan for the\n"
      "keys; Stop(0) when stopped early; Exit.");
  sonvel_tool::add_song_options(line, options);
  sonvel_tool::add_sound_font_option(line, options);
  tools::add_seconds_option(line, "default: the song's end", &seconds);
  line.decimal(0, "start", "S",
               "start S seconds into the song, at the first event there, with every program, "
               "controller and tempo set before it (a loop goes back to S)",
               0, 86400, &startSeconds);
  const std::span<const platform::ChoiceInfo> audio = platform::audio_output_rows();
  const std::span<const platform::MidiSinkRow> sinks = platform::midi_sink_rows();
  line.custom(
      'o', "out", "OUTPUT",
      "the synth, heard on " + platform::choice_help(audio, heard_through_the_synth) +
          " (default: device); or the MIDI messages to " +
          platform::choice_help(sinks, player_output),
      [&out, audio, sinks](const std::string& value) {
        out = value;
        return known_output(value)
                   ? std::string()
                   : "--out takes " + platform::choice_forms(audio, heard_through_the_synth) + "|" +
                         platform::choice_forms(sinks, player_output) + ", not '" + value + "'";
      });
  line.operand("FILE", &options.file);
  if (const auto exit = line.parse(argc, argv)) return *exit;

  // The song's course, worked out at once on the simulated clock; it also
  // tells whether the song loads before any output is opened.
  const std::optional<sonvel_tool::SongTimeline> simulated = sonvel_tool::simulate_song(options);
  std::uint32_t firstRecord = 0;
  std::uint64_t startMs = 0;
  if (simulated && startSeconds) {
    // Song time counts from its first record, which goes out once Play's
    // device reset is done.
    const auto& times = simulated->eventMs;
    const std::uint64_t wanted =
        tools::to_milliseconds(*startSeconds) + (times.empty() ? 0 : times.front());
    const auto first = std::lower_bound(times.begin(), times.end(), wanted);
    if (first == times.end()) {
      return line.usage_error("--start " +
                              sonvel_tool::minutes_seconds(tools::to_milliseconds(*startSeconds)) +
                              " is past the song's last event");
    }
    firstRecord = static_cast<std::uint32_t>(first - times.begin());
    startMs = *first - times.front();
  }
  const sonvel_tool::SongTimeline timeline = simulated.value_or(sonvel_tool::SongTimeline{});

  platform::SystemServices real = platform::build_backend(platform::Backend::Real);
  const platform::Clock& clock = *real.clock;
  platform::BuiltMidiSink sink;
  if (simulated) {
    sink = make_sink(out, options, clock, line);
    if (sink.midi == nullptr) return tools::kExitFailure;
  } else {
    // The real run below says why the song does not load.
    sink = platform::build_midi_sink(platform::MidiSink::Null, {});
  }
  // SONVEL opens no sound device.
  const platform::BuiltSoundDevice sound =
      platform::build_sound_device(platform::SoundDevice::Null, {});
  platform::Services services{*sink.midi, *real.timer, *real.kernel, *sound.sound};
  midi::Sonvel sonvel(services);

  const tools::InterruptWatch interrupt;
  const bool progress = isatty(STDERR_FILENO) != 0 && !line.quiet();
  const std::int32_t song = firstRecord > 0 ? kStartedSong : sonvel_tool::kSongNumber;
  const bool started =
      sonvel_tool::load_song(sonvel, options, &line) &&
      (firstRecord == 0 ||
       sonvel_tool::add_song_from(sonvel, sonvel_tool::kSongNumber, firstRecord, song)) &&
      sonvel_tool::play_song(sonvel, options, song, &line);
  if (!started) {
    sonvel.exit();
    return tools::kExitFailure;
  }
  sonvel_tool::TerminalKeys keys;
  Controls controls{options.volumeDecibels.value_or(0), options.panPercent.value_or(0),
                    static_cast<std::int32_t>(options.tempoOffsetBpm.value_or(0))};
  // Time played, without the pauses, from the start position.
  std::uint64_t playedUs = 0;
  std::uint64_t lastUs = clock.now_us();
  const std::uint64_t limitUs = seconds ? tools::to_milliseconds(*seconds) * 1000 : UINT64_MAX;
  bool quit = false;
  while (!interrupt.interrupted() && !quit && playedUs < limitUs &&
         sonvel.player().load_state() != midi::Stopped) {
    for (const sonvel_tool::Key key : keys.wait(kProgressIntervalMs)) {
      quit = quit || apply_key(key, sonvel, controls);
    }
    const std::uint64_t nowUs = clock.now_us();
    const bool paused = sonvel.player().load_state() == midi::Paused;
    if (!paused) playedUs += nowUs - lastUs;
    lastUs = nowUs;
    if (progress) {
      show_progress(startMs + playedUs / 1000, timeline, options, controls, paused, keys.active());
    }
  }
  const bool stoppedEarly = sonvel.player().load_state() != midi::Stopped;
  if (stoppedEarly) {
    // Stop resets the device: every note off, every sound off.
    sonvel.stop(0);
  } else if (sink.rendersAudio) {
    const auto fadeUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeMs);
    while (!interrupt.interrupted() && std::chrono::steady_clock::now() < fadeUntil) {
      keys.wait(kProgressIntervalMs);
    }
  }
  const std::int32_t exited = sonvel.exit();
  if (progress) std::fprintf(stderr, "\n");
  line.note(std::string(interrupt.interrupted() ? "interrupted"
                        : stoppedEarly          ? "stopped"
                                                : "finished") +
            " after " + sonvel_tool::minutes_seconds(playedUs / 1000) + " of " +
            sonvel_tool::minutes_seconds(timeline.totalMs));
  if (interrupt.interrupted()) return interrupt.exit_status();
  return exited == 0 ? tools::kExitSuccess : tools::kExitFailure;
}

const tools::CommandRegistration kPlay("sonvel",
                                       {"play", kUsage,
                                        "play a song on the real timer through the synth, a WAV "
                                        "file, the message log or nowhere; keys steer it",
                                        run_play});

}  // namespace
