// `pelvar play FILE... [options]`: each file loaded into a slot of its own by
// a plug-in instance on the real kernel and timer and our mixer, all played
// together until they have finished.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/midi_sinks.hpp"
#include "platform/mixer_sound.hpp"
#include "platform/real_platform.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr std::string_view kUsage =
    "play FILE... [--loop] [--freq N] [--pan N] [--vol N] [--seconds N] [--archive LOCATOR] "
    "[--out device|wav:PATH|null]";
constexpr int kMaxFiles = 256;
constexpr platform::DWORD kPollMs = 50;

std::atomic<bool> interrupted{false};

void on_interrupt(int) { interrupted.store(true); }

void print_help() {
  std::printf(
      "usage: pelvar %.*s\n\n"
      "Initialises a plug-in instance on the real clock with the software mixer\n"
      "(44100 Hz stereo), loads each FILE into its own slot (0, 1, ...), from the\n"
      "archive LOCATOR \"path,offset\" when it holds the name, and plays them all\n"
      "at once. A progress line shows the time and how many slots still play; it\n"
      "ends when every sound has finished, on Ctrl-C, or after --seconds.\n\n"
      "  --loop        loop every sound (then stop with Ctrl-C or --seconds)\n"
      "  --freq N      play at N samples per second (100..200000)\n"
      "  --pan N       pan from -10000 (left) to 10000 (right)\n"
      "  --vol N       volume from 0 (silent) to 100 (full)\n"
      "  --seconds N   stop after N seconds\n"
      "  --out OUTPUT  device (the default; falls back to nothing), wav:PATH, null\n",
      static_cast<int>(kUsage.size()), kUsage.data());
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "pelvar play: %s\nusage: pelvar %.*s\n", message.c_str(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

bool parse_int(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

struct Options {
  std::vector<const char*> files;
  bool loop = false;
  long frequency = -1;
  long pan = 0;
  long volume = 100;
  long seconds = 0;
  bool panSet = false;
  bool volumeSet = false;
  std::string locator;
  std::string out = "device";
};

// 0 to go on, else the exit code.
int parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (argument == "-h" || argument == "--help") {
      print_help();
      return -1;
    }
    if (argument == "--loop") {
      options.loop = true;
    } else if (argument == "--freq" || argument == "--pan" || argument == "--vol" ||
               argument == "--seconds") {
      const char* text = next();
      long parsed = 0;
      const bool freq = argument == "--freq";
      const bool pan = argument == "--pan";
      const bool vol = argument == "--vol";
      const long low = freq ? 100 : pan ? -10000 : vol ? 0 : 1;
      const long high = freq ? 200000 : pan ? 10000 : vol ? 100 : 24 * 3600;
      if (text == nullptr || !parse_int(text, low, high, parsed)) {
        return usage_error(std::string(argument) + " needs a whole number from " +
                           std::to_string(low) + " to " + std::to_string(high));
      }
      if (freq) {
        options.frequency = parsed;
      } else if (pan) {
        options.pan = parsed;
        options.panSet = true;
      } else if (vol) {
        options.volume = parsed;
        options.volumeSet = true;
      } else {
        options.seconds = parsed;
      }
    } else if (argument == "--archive") {
      const char* text = next();
      if (text == nullptr) return usage_error("--archive needs a LOCATOR (\"path,offset\")");
      options.locator = text;
    } else if (argument == "--out") {
      const char* text = next();
      if (text == nullptr) return usage_error("--out needs device, wav:PATH or null");
      options.out = text;
    } else if (argument.starts_with("--")) {
      return usage_error("unknown option '" + std::string(argument) + "'");
    } else {
      options.files.push_back(argv[i]);
    }
  }
  if (options.files.empty()) return usage_error("missing FILE, a WAVE file to play");
  if (static_cast<int>(options.files.size()) > kMaxFiles) {
    return usage_error("at most 256 files, one a slot");
  }
  return 0;
}

int run_play(int argc, char** argv) {
  Options options;
  if (const int code = parse(argc, argv, options); code != 0) return code < 0 ? 0 : code;
  platform::mixer::OutputChoice choice;
  std::string error;
  if (!platform::mixer::parse_output(options.out, choice, error)) return usage_error(error);

  platform::real::RealKernel kernel;
  platform::real::RealTimer timer;
  const std::unique_ptr<platform::MidiOut> midi = platform::sinks::make_null_midi_out();
  const std::unique_ptr<platform::mixer::MixerSound> sound =
      platform::mixer::make_mixer_sound(choice, platform::mixer::Pacing::RealTime);
  const platform::Services services{*midi, timer, kernel, *sound};
  sound::Pelvar pelvar(services);

  // The plug-in may write into the locator, as into the host's own text.
  std::vector<char> locator(options.locator.begin(), options.locator.end());
  locator.push_back('\0');
  std::uint8_t window[64] = {};
  if (pelvar.ds_init(window, 0, 0, locator.data()) != 0) {
    std::fprintf(stderr, "pelvar play: the sound device did not open\n");
    return 1;
  }
  const auto count = static_cast<std::int32_t>(options.files.size());
  for (std::int32_t slot = 0; slot < count; ++slot) {
    const char* file = options.files[static_cast<std::size_t>(slot)];
    const std::int32_t read = pelvar.ds_load(file, slot);
    if (pelvar.state().slotInUse[static_cast<std::size_t>(slot)] == 0) {
      std::fprintf(stderr, "pelvar play: %s: %s\n", file,
                   read == 0 ? "cannot be read" : "is no WAVE file the device takes");
      pelvar.ds_rel(0, 0);
      return 1;
    }
    std::printf("slot %d: %s (%d bytes)\n", slot, file, -read);
    if (options.frequency > 0) pelvar.ds_setf(slot, static_cast<std::int32_t>(options.frequency));
    if (options.panSet) pelvar.ds_pan(slot, static_cast<std::int32_t>(options.pan));
    if (options.volumeSet) pelvar.ds_vol(slot, static_cast<std::int32_t>(options.volume));
  }
  std::fflush(stdout);

  interrupted.store(false);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);

  for (std::int32_t slot = 0; slot < count; ++slot) {
    if (options.loop) {
      pelvar.ds_loop(slot, 0);
    } else {
      pelvar.ds_play(slot, 0);
    }
  }
  const bool tty = isatty(STDOUT_FILENO) != 0;
  const platform::DWORD start = kernel.GetTickCount();
  const platform::DWORD limitMs = static_cast<platform::DWORD>(options.seconds) * 1000u;
  platform::DWORD lastLine = 0;
  const char* reason = "all finished";
  for (;;) {
    int playing = 0;
    for (std::int32_t slot = 0; slot < count; ++slot) playing += pelvar.ds_stat(slot) != 0;
    const platform::DWORD elapsed = kernel.GetTickCount() - start;
    const bool done = playing == 0 || interrupted.load() || (limitMs > 0 && elapsed >= limitMs);
    // In place on a terminal; a line a second into a file or a pipe.
    if (tty || done || elapsed - lastLine >= 1000) {
      std::printf("%s%7.2f s  %d of %d playing%s", tty ? "\r" : "", elapsed / 1000.0, playing,
                  count, tty && !done ? "" : "\n");
      std::fflush(stdout);
      lastLine = elapsed;
    }
    if (done) {
      if (interrupted.load()) {
        reason = "interrupted";
      } else if (playing > 0) {
        reason = "time limit reached";
      }
      break;
    }
    kernel.Sleep(kPollMs);
  }
  sigaction(SIGINT, &previous, nullptr);
  pelvar.ds_bye();
  pelvar.ds_rel(0, 0);
  // The plug-in keeps its device and primary buffer for the life of the
  // process, which ends here; they are let go as the system would at exit.
  if (platform::IDirectSoundBuffer* primary = pelvar.state().primaryBuffer) primary->Release();
  if (platform::IDirectSound* device = pelvar.state().soundDevice) device->Release();
  std::printf("stopped: %s\n", reason);
  return 0;
}

const tools::CommandRegistration kPlay(
    "pelvar",
    {"play", kUsage,
     "play WAVE files together through the software mixer, to a device or a WAV file", run_play});

}  // namespace
