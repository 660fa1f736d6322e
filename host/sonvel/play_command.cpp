// `sonvel play FILE... [options]`: the plug-in's player on the real timer,
// heard through the synth (or logged, or dropped), one file after another,
// with keys on a terminal.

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
#include <variant>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/audio_output.hpp"
#include "platform/backends.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_course.hpp"
#include "sonvel/song_options.hpp"
#include "sonvel/song_start.hpp"
#include "sonvel/terminal_keys.hpp"
#include "sonvel/time_text.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/interrupt.hpp"
#include "tools/levels.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "play [options] FILE...";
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
                                  float gain, const platform::Clock& clock,
                                  const tools::CommandLine& line) {
  platform::MidiSinkSetup setup;
  setup.clock = &clock;
  setup.soundFont = options.soundFont;
  setup.gain = gain;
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
  // Playing into nothing is said even under -q: the user hears nothing.
  if (built.said.empty()) return built;
  if (built.saidIsWarning) {
    line.warn(built.said);
  } else {
    line.note(built.said);
  }
  return built;
}

// What the keys have changed, shown in the progress line and kept from one
// song to the next.
struct Controls {
  double volumeDecibels = 0;
  double panPercent = 0;
  std::int32_t tempoOffsetBpm = 0;
};

// One file of the list, looked at before anything plays.
struct Planned {
  std::string file;
  // Its course played once, from the Play call; the record times are let go
  // once the start has been found in them.
  sonvel_tool::SongTimeline timeline;
  std::uint32_t firstRecord = 0;  // where --start begins
  std::uint64_t startMs = 0;      // the song time of that record
};

// How the playing of one song ended.
enum class After { Ended, TimeLimit, Next, Previous, Quit, Interrupted, Failed };

std::string pan_text(double percent) {
  const long rounded = std::lround(percent);
  if (rounded == 0) return "centre";
  return (rounded < 0 ? "L" : "R") + std::to_string(std::labs(rounded)) + "%";
}

// Where the song is, in its own time (as it plays without an offset). The
// clock's record cannot be read while it runs, so the tool follows it: the
// song moves on by the time played, scaled by the tempo the clock plays over
// the song's own tempo there.
class SongPosition {
 public:
  SongPosition(const Planned& song, bool loop)
      : timeline_(song.timeline), loop_(loop), ms_(static_cast<double>(song.startMs)) {}

  void advance(std::uint64_t playedUs, std::int32_t tempoOffsetBpm) {
    const double own = song_bpm();
    const double speed = own > 0 ? midi::effective_bpm(tempoOffsetBpm, own) / own : 1.0;
    ms_ += static_cast<double>(playedUs) / 1000.0 * speed;
  }
  std::uint64_t ms() const { return static_cast<std::uint64_t>(ms_); }
  // The song's own tempo there; a looping song's second pass starts over on
  // the same time line.
  double song_bpm() const {
    const std::uint64_t passMs = timeline_.totalMs + midi::kStartDelayMs;
    const std::uint64_t at = ms();
    return timeline_.bpm_at(loop_ && passMs > 0 && at > passMs ? (at - passMs) % passMs : at);
  }

 private:
  const sonvel_tool::SongTimeline& timeline_;
  bool loop_;
  double ms_;
};

struct Progress {
  std::uint64_t songMs = 0;
  double playedBpm = 0;  // the tempo the clock counts with now
  bool paused = false;
};

void show_progress(const Progress& now, const Planned& song, std::size_t index, std::size_t count,
                   const sonvel_tool::SongOptions& options, const Controls& controls, bool keys) {
  const std::string which =
      count > 1 ? "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " : "";
  const char* hint = !keys       ? ""
                     : count > 1 ? "  [space + - arrows n p q]"
                                 : "  [space + - arrows q]";
  std::fprintf(stderr, "\r%s%s / %s%s  %.1f bpm (%+d)  %.0f dB  %s%s%s\x1b[K", which.c_str(),
               sonvel_tool::minutes_seconds(now.songMs).c_str(),
               sonvel_tool::minutes_seconds(song.timeline.totalMs).c_str(),
               options.loop ? " looping" : "", now.playedBpm, controls.tempoOffsetBpm,
               controls.volumeDecibels, pan_text(controls.panPercent).c_str(),
               now.paused ? "  paused" : "", hint);
  std::fflush(stderr);
}

// Applies one key at a moment the song's own tempo is `songBpm`; what it asks
// of the list, if anything.
std::optional<After> apply_key(sonvel_tool::Key key, double songBpm, midi::Sonvel& sonvel,
                               Controls& controls) {
  using sonvel_tool::Key;
  switch (key) {
    case Key::PauseResume:
      sonvel.pause(0);
      break;
    case Key::TempoUp:
      ++controls.tempoOffsetBpm;
      sonvel.tempo(controls.tempoOffsetBpm);
      break;
    case Key::TempoDown:
      // Below the slowest tempo the clock plays at the slowest anyway, and a
      // lower offset would only have to be taken back.
      if (songBpm + controls.tempoOffsetBpm - 1 >= midi::kSlowestBpm) {
        --controls.tempoOffsetBpm;
        sonvel.tempo(controls.tempoOffsetBpm);
      }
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
    case Key::Next:
      return After::Next;
    case Key::Previous:
      return After::Previous;
    case Key::Quit:
      return After::Quit;
  }
  return std::nullopt;
}

// Each file's course on the simulated clock, and where --start begins in it;
// a usage error's exit code, or kExitFailure once a file that does not load
// has been told, when one is wrong.
std::variant<std::vector<Planned>, int> plan_songs(const std::vector<std::string>& files,
                                                   const sonvel_tool::SongOptions& options,
                                                   std::optional<double> startSeconds,
                                                   const tools::CommandLine& line) {
  std::vector<Planned> planned;
  bool loaded = true;
  for (const std::string& file : files) {
    sonvel_tool::SongOptions song = options;
    song.file = file;
    // The song's own time line, which --start and the status line count in.
    song.tempoOffsetBpm.reset();
    std::optional<sonvel_tool::SongTimeline> simulated = sonvel_tool::simulate_song(song);
    if (!simulated) {
      // The song's own load says why.
      sonvel_tool::SimSonvel check;
      sonvel_tool::load_song(check.sonvel, song, &line);
      check.sonvel.exit();
      loaded = false;
      continue;
    }
    Planned one{file, std::move(*simulated)};
    const auto& times = one.timeline.eventMs;
    if (startSeconds) {
      // Song time counts from its first record, which goes out once Play's
      // device reset is done.
      const std::uint64_t wanted =
          tools::to_milliseconds(*startSeconds) + (times.empty() ? 0 : times.front());
      const auto first = std::lower_bound(times.begin(), times.end(), wanted);
      if (first == times.end()) {
        return line.usage_error(
            "--start " + sonvel_tool::minutes_seconds(tools::to_milliseconds(*startSeconds)) +
            " is past the song's last event" + (files.size() > 1 ? " in '" + file + "'" : ""));
      }
      one.firstRecord = static_cast<std::uint32_t>(first - times.begin());
      one.startMs = *first - times.front();
    }
    one.timeline.eventMs = {};
    planned.push_back(std::move(one));
  }
  if (!loaded) return tools::kExitFailure;
  return planned;
}

// Everything one song's playing needs from around it.
struct Session {
  midi::Sonvel& sonvel;
  const platform::Clock& clock;
  const sonvel_tool::SongOptions& options;
  const tools::CommandLine& line;
  const tools::InterruptWatch& interrupt;
  sonvel_tool::TerminalKeys& keys;
  Controls& controls;
  std::uint64_t limitUs;
  bool progress;  // a status line on the terminal
  bool fadeOut;   // the synth: the last notes of a song that ends ring on
  bool exitFailed = false;
};

// Init, Load, Play, the song as the keys steer it, then Stop when it was cut
// short, and Exit.
After play_planned(Session& session, const Planned& planned, std::size_t index, std::size_t count) {
  midi::Sonvel& sonvel = session.sonvel;
  Controls& controls = session.controls;
  sonvel_tool::SongOptions song = session.options;
  song.file = planned.file;
  // The keys' changes hold for the songs after; Init has set them back.
  if (song.volumeDecibels || controls.volumeDecibels != 0) {
    song.volumeDecibels = controls.volumeDecibels;
  }
  if (song.panPercent || controls.panPercent != 0) song.panPercent = controls.panPercent;
  if (song.tempoOffsetBpm || controls.tempoOffsetBpm != 0) {
    song.tempoOffsetBpm = controls.tempoOffsetBpm;
  }
  if (count > 1) {
    session.line.note("playing " + planned.file + " (" + std::to_string(index + 1) + " of " +
                      std::to_string(count) + ")");
  }
  const std::int32_t number = planned.firstRecord > 0 ? kStartedSong : sonvel_tool::kSongNumber;
  const bool started =
      sonvel_tool::load_song(sonvel, song, &session.line) &&
      (planned.firstRecord == 0 ||
       sonvel_tool::add_song_from(sonvel, sonvel_tool::kSongNumber, planned.firstRecord, number)) &&
      sonvel_tool::play_song(sonvel, song, number, &session.line);
  if (!started) {
    sonvel.exit();
    return After::Failed;
  }
  // Time played, without the pauses.
  std::uint64_t playedUs = 0;
  SongPosition position(planned, session.options.loop);
  std::uint64_t lastUs = session.clock.now_us();
  std::optional<After> asked;
  while (!session.interrupt.interrupted() && !asked && playedUs < session.limitUs &&
         sonvel.player().load_state() != midi::Stopped) {
    for (const sonvel_tool::Key key : session.keys.wait(kProgressIntervalMs)) {
      if (!asked) asked = apply_key(key, position.song_bpm(), sonvel, controls);
    }
    const std::uint64_t nowUs = session.clock.now_us();
    const bool paused = sonvel.player().load_state() == midi::Paused;
    if (!paused) {
      playedUs += nowUs - lastUs;
      position.advance(nowUs - lastUs, controls.tempoOffsetBpm);
    }
    lastUs = nowUs;
    if (session.progress) {
      const Progress now{position.ms(),
                         midi::effective_bpm(controls.tempoOffsetBpm, position.song_bpm()), paused};
      show_progress(now, planned, index, count, session.options, controls, session.keys.active());
    }
  }
  const bool stoppedEarly = sonvel.player().load_state() != midi::Stopped;
  if (stoppedEarly) {
    // Stop resets the device: every note off, every sound off.
    sonvel.stop(0);
  } else if (session.fadeOut) {
    const auto fadeUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeMs);
    while (!session.interrupt.interrupted() && !asked &&
           std::chrono::steady_clock::now() < fadeUntil) {
      for (const sonvel_tool::Key key : session.keys.wait(kProgressIntervalMs)) {
        if (!asked) asked = apply_key(key, position.song_bpm(), sonvel, controls);
      }
    }
  }
  if (sonvel.exit() != 0) session.exitFailed = true;
  if (session.progress) std::fprintf(stderr, "\n");
  const bool interrupted = session.interrupt.interrupted();
  const char* how = interrupted ? "interrupted" : stoppedEarly ? "stopped" : "finished";
  session.line.note((count > 1 ? planned.file + ": " : std::string()) + how + " after " +
                    sonvel_tool::minutes_seconds(playedUs / 1000) + " of " +
                    sonvel_tool::minutes_seconds(planned.timeline.totalMs));
  if (interrupted) return After::Interrupted;
  if (asked) return *asked;
  return stoppedEarly ? After::TimeLimit : After::Ended;
}

int run_play(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::vector<std::string> files;
  std::string out = "device";
  std::optional<double> seconds;
  std::optional<double> startSeconds;
  std::optional<double> gainDecibels;
  tools::CommandLine line(
      "sonvel", "play", "[options] FILE...",
      "Plays each FILE in turn with the plug-in's own player on the real timer. A\n"
      "status line shows where the song is and its length (in the song's own time, as\n"
      "it plays without an offset), the tempo the clock plays, volume and pan. On a\n"
      "terminal, keys steer it: space pauses and resumes, + and - change the tempo\n"
      "offset by 1 bpm (- stops where the tempo would fall below 1 bpm), up and down\n"
      "the volume by 2 dB, left and right the pan by 10 %, n and p go to the next and\n"
      "the previous file (p on the first plays it again), q stops; what the keys set\n"
      "holds for the files after. --seconds counts the time each song plays, so a\n"
      "pause holds it until space resumes or q stops. Ctrl-C stops it too (exit status\n"
      "130; SIGTERM, SIGHUP and SIGQUIT give 128 + their number); either way Stop\n"
      "resets the device, so no note is left sounding, and the terminal is given back\n"
      "as it was. Every FILE is loaded once before anything plays, so one that does\n"
      "not load stops it before it starts. With no audio device the synth warns, even\n"
      "under -q, and plays into nothing. The calls made, for each file: Init;\n"
      "Load(FILE, song 1, LOCATOR); Volume, Pan and Tempo when given or changed;\n"
      "Play(1, loop, resolution); Pause, Tempo, Volume, Pan for the keys; Stop(0)\n"
      "when stopped early; Exit.");
  sonvel_tool::add_song_options(line, options);
  sonvel_tool::add_sound_font_option(line, options);
  tools::add_gain_option(line, &gainDecibels);
  tools::add_seconds_option(line, "of each song's playing, pauses not counted; default: its end",
                            &seconds);
  line.decimal(0, "start", "S",
               "start each song S seconds in (its own time), at the first event there, with "
               "every program, controller and tempo set before it (a loop goes back to S)",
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
  line.operands("FILE", 1, &files);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  if (gainDecibels && named_sink(out)) {
    return line.usage_error("--gain is the synth's: it needs --out device[:NAME] or wav:PATH");
  }

  std::variant<std::vector<Planned>, int> plan = plan_songs(files, options, startSeconds, line);
  if (const int* exit = std::get_if<int>(&plan)) return *exit;
  const std::vector<Planned>& songs = std::get<std::vector<Planned>>(plan);

  platform::SystemServices real = platform::build_backend(platform::Backend::Real);
  const platform::Clock& clock = *real.clock;
  const float gain = static_cast<float>(std::pow(10.0, gainDecibels.value_or(0) / 20.0));
  const platform::BuiltMidiSink sink = make_sink(out, options, gain, clock, line);
  if (sink.midi == nullptr) return tools::kExitFailure;
  // SONVEL opens no sound device.
  const platform::BuiltSoundDevice sound =
      platform::build_sound_device(platform::SoundDevice::Null, {});
  platform::Services services{*sink.midi, *real.timer, *real.kernel, *sound.sound};
  midi::Sonvel sonvel(services);

  const tools::InterruptWatch interrupt;
  sonvel_tool::TerminalKeys keys;
  Controls controls{options.volumeDecibels.value_or(0), options.panPercent.value_or(0),
                    static_cast<std::int32_t>(options.tempoOffsetBpm.value_or(0))};
  Session session{sonvel,
                  clock,
                  options,
                  line,
                  interrupt,
                  keys,
                  controls,
                  seconds ? tools::to_milliseconds(*seconds) * 1000 : UINT64_MAX,
                  isatty(STDERR_FILENO) != 0 && !line.quiet(),
                  sink.rendersAudio};
  std::size_t index = 0;
  bool failed = false;
  while (index < songs.size() && !interrupt.interrupted()) {
    const After after = play_planned(session, songs[index], index, songs.size());
    if (after == After::Quit || after == After::Interrupted) break;
    if (after == After::Failed) {
      failed = true;
      break;
    }
    if (after == After::Previous) {
      index = index > 0 ? index - 1 : 0;
    } else {
      ++index;
    }
  }
  if (interrupt.interrupted()) return interrupt.exit_status();
  return failed || session.exitFailed ? tools::kExitFailure : tools::kExitSuccess;
}

const tools::CommandRegistration kPlay("sonvel",
                                       {"play", kUsage,
                                        "play songs one after another on the real timer through "
                                        "the synth, a WAV file, the message log or nowhere; keys "
                                        "steer it",
                                        run_play});

}  // namespace
