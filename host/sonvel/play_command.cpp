#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "midi/sonvel_instance.hpp"
#include "platform/midi_sinks.hpp"
#include "platform/real_platform.hpp"
#include "platform/synth_midi_out.hpp"
#include "sonvel/song_run.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage =
    "play FILE [--loop] [--tempo N] [--volume N] [--pan N] [--resolution N] "
    "[--archive LOCATOR] [--soundfont PATH] [--out device|wav:PATH|log|null]";

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Time for the last notes of a song that ends by itself to fade.
constexpr std::uint64_t kFadeMs = 1500;

void print_help() {
  std::printf(
      "sonvel %s\n"
      "  Plays FILE with the plug-in's own player on the real timer, and shows the time\n"
      "  played, the song's length and its tempo. Ctrl-C stops the song (Stop, then Exit),\n"
      "  leaving no note sounding. The calls made: Init; Load(FILE, song 1, LOCATOR);\n"
      "  Volume, Pan and Tempo when given; Play(1, loop, resolution); Stop(0) when\n"
      "  interrupted; Exit.\n"
      "%s"
      "  --out device       the synth on the audio device (default); with no audio device\n"
      "                     it says so and writes out/<FILE's name>.wav instead\n"
      "  --out wav:PATH     the synth, written to the WAV file PATH as it plays\n"
      "  --out log          every MIDI message printed with its time, on stdout\n"
      "  --out null         the messages dropped\n",
      kUsage, sonvel_tool::kSongOptionsHelp);
}

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) { interrupted.store(true); }

// SONVEL opens no sound device.
class NoSound final : public platform::DirectSound {
 public:
  platform::HRESULT DirectSoundCreate(const void*, platform::IDirectSound** device,
                                      void*) override {
    if (device != nullptr) *device = nullptr;
    return platform::DSERR_NODRIVER;
  }
};

struct Sink {
  std::unique_ptr<platform::MidiOut> midi;
  bool synth = false;
};

// The MIDI output that --out names; null with a message when it cannot start.
Sink make_sink(std::string_view out, const sonvel_tool::SongOptions& options,
               const platform::Clock& clock) {
  Sink sink;
  if (out == "log") {
    sink.midi = platform::sinks::make_log_midi_out(clock, stdout);
    return sink;
  }
  if (out == "null") {
    sink.midi = platform::sinks::make_null_midi_out();
    return sink;
  }
  platform::synth::RealtimeSettings settings;
  settings.synth.soundFont = options.soundFont;
  settings.clock = &clock;
  if (out.substr(0, 4) == "wav:") {
    settings.target = platform::synth::AudioTarget::WavFile;
    settings.wavPath = std::string(out.substr(4));
  } else {
    settings.target = platform::synth::AudioTarget::Device;
    settings.wavPath = "out/" + std::filesystem::path(options.file).stem().string() + ".wav";
  }
  auto synth = std::make_unique<platform::synth::RealtimeSynth>(settings);
  if (!synth->notice().empty()) std::fprintf(stderr, "%s\n", synth->notice().c_str());
  if (!synth->error().empty()) {
    std::fprintf(stderr, "sonvel play: %s\n", synth->error().c_str());
    return sink;
  }
  std::fprintf(stderr, "%s\n", synth->description().c_str());
  sink.midi = std::move(synth);
  sink.synth = true;
  return sink;
}

void show_progress(std::uint64_t elapsedMs, const sonvel_tool::SongTimeline& timeline,
                   const sonvel_tool::SongOptions& options) {
  // A looping song's second pass starts over on the same time line.
  const std::uint64_t passMs = timeline.totalMs + midi::kStartDelayMs;
  const std::uint64_t inPass =
      options.loop && elapsedMs > passMs ? (elapsedMs - passMs) % passMs : elapsedMs;
  const double bpm = timeline.bpm_at(inPass) + options.tempo.value_or(0);
  std::fprintf(stderr, "\r%s / %s%s  tempo %.1f bpm ",
               sonvel_tool::minutes_seconds(elapsedMs).c_str(),
               sonvel_tool::minutes_seconds(timeline.totalMs).c_str(),
               options.loop ? " (looping)" : "", bpm);
  std::fflush(stderr);
}

int run_play(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  std::string out = "device";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return 0;
    }
    std::string error;
    if (sonvel_tool::take_song_option(argc, argv, &i, &options, &error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "sonvel play: %s\n", error.c_str());
        return 2;
      }
      continue;
    }
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
      const bool known = out == "device" || out == "log" || out == "null" ||
                         (out.rfind("wav:", 0) == 0 && out.size() > 4);
      if (!known) {
        std::fprintf(stderr, "sonvel play: --out takes device, wav:PATH, log or null, not '%s'\n",
                     out.c_str());
        return 2;
      }
    } else if (!arg.empty() && arg[0] != '-' && options.file.empty()) {
      options.file = argv[i];
    } else {
      std::fprintf(stderr, "sonvel play: unexpected argument '%s' (usage: sonvel %s)\n", argv[i],
                   kUsage);
      return 2;
    }
  }
  if (options.file.empty()) {
    std::fprintf(stderr, "sonvel play: missing FILE (usage: sonvel %s)\n", kUsage);
    return 2;
  }

  // The song's length, worked out at once on the simulated clock.
  const sonvel_tool::SongTimeline timeline =
      sonvel_tool::simulate_song(options).value_or(sonvel_tool::SongTimeline{});

  platform::real::MonotonicClock clock;
  Sink sink = make_sink(out, options, clock);
  if (sink.midi == nullptr) return 1;
  platform::real::RealTimer timer;
  platform::real::RealKernel kernel;
  NoSound sound;
  platform::Services services{*sink.midi, timer, kernel, sound};
  midi::Sonvel sonvel(services);

  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  const bool progress = isatty(STDERR_FILENO) != 0;
  const std::uint64_t playUs = clock.now_us();
  const auto elapsedMs = [&] { return (clock.now_us() - playUs) / 1000; };
  if (!sonvel_tool::start_song(sonvel, options, "sonvel play")) {
    sonvel.exit();
    return 1;
  }
  while (!interrupted.load() && sonvel.player().load_state() != midi::Stopped) {
    std::this_thread::sleep_for(kProgressInterval);
    if (progress) show_progress(elapsedMs(), timeline, options);
  }
  const bool stoppedByUser = interrupted.load();
  const std::uint64_t playedMs = elapsedMs();
  if (stoppedByUser) {
    // Stop resets the device: every note off, every sound off.
    sonvel.stop(0);
  } else if (sink.synth) {
    const std::uint64_t fadeUntil = elapsedMs() + kFadeMs;
    while (!interrupted.load() && elapsedMs() < fadeUntil) {
      std::this_thread::sleep_for(kProgressInterval);
    }
  }
  const std::int32_t exited = sonvel.exit();
  if (progress) std::fprintf(stderr, "\n");
  std::fprintf(stderr, "sonvel play: %s after %s of %s\n", stoppedByUser ? "stopped" : "finished",
               sonvel_tool::minutes_seconds(playedMs).c_str(),
               sonvel_tool::minutes_seconds(timeline.totalMs).c_str());
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return exited == 0 ? 0 : 1;
}

const tools::CommandRegistration kPlay("sonvel",
                                       {"play", kUsage,
                                        "play a song on the real timer through the synth, a WAV "
                                        "file, the message log or nowhere",
                                        run_play});

}  // namespace
