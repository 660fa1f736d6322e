// `pelvar play FILE... [options]`: each file loaded into a slot of its own by
// a plug-in instance on the real kernel and timer and our mixer, all played
// together until they have finished.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pelvar/sound_options.hpp"
#include "pelvar/sound_slots.hpp"
#include "platform/announce.hpp"
#include "platform/backends.hpp"
#include "platform/default_platform.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/interrupt.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "play [options] FILE...";
// The slots, the interrupt and the time limit are looked at once per sleep, so the run can end
// about this much after its cause.
constexpr platform::DWORD kPollMs = 50;

int run_play(int argc, char** argv) {
  pelvar_tool::SoundOptions options;
  std::string out = "device";
  tools::CommandLine line(
      "pelvar", "play", "[options] FILE...",
      "Initialises a plug-in instance on the real clock with the software mixer, loads\n"
      "each FILE into its own slot (0, 1, ...), from the archive when it holds the name,\n"
      "and plays them all at once. A line per slot goes to stdout; a progress line on\n"
      "stderr shows the time and how many still play. It ends when every sound has\n"
      "finished, after --seconds, or on Ctrl-C (exit status 130; a SIGTERM, SIGHUP or\n"
      "SIGQUIT gives 128 + its number). PLATFORM_RESAMPLER (sinc, the default, or\n"
      "linear) chooses how the mixer changes a sound's rate.");
  pelvar_tool::add_sound_options(line, options);
  tools::add_seconds_option(line, "default: when every sound has finished", &options.seconds);
  line.text('o', "out", "OUTPUT",
            "where the mix goes: " + platform::choice_help(platform::audio_output_rows()) +
                " (default: device)",
            &out);
  line.operands("FILE", 1, &options.files);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  // The count can be checked only once parse has filled the file list; a refusal here comes before
  // any device is built.
  if (const std::string tooMany = pelvar_tool::too_many_files(options); !tooMany.empty()) {
    return line.usage_error(tooMany);
  }
  platform::SoundDeviceSetup mix;
  if (std::string error; !platform::parse_audio_output(out, mix.output, error)) {
    return line.usage_error("--out: " + error);
  }

  const platform::SystemServices real = platform::build_backend(platform::Backend::Real);
  platform::Kernel& kernel = *real.kernel;
  // The services bundle below has a place for MIDI output as well, and the null sink fills it.
  const platform::BuiltMidiSink midi = platform::build_midi_sink(platform::MidiSink::Null, {});
  // The resampler is the platform's setting, as for every other program.
  platform::Settings settings;
  if (std::string error; !platform::settings_from_environment(settings, &error)) {
    return line.usage_error(error);
  }
  mix.resampler = settings.resampler;
  platform::set_quiet(line.quiet());
  // Declared ahead of the plug-in and its slots, and so destroyed after them, since locals go in
  // reverse order.
  const platform::BuiltSoundDevice sound =
      platform::build_sound_device(platform::SoundDevice::Mixer, mix);
  // A message from building the device is passed on, but does not end the run.
  if (!sound.said.empty()) line.failure(sound.said);
  const platform::Services services{*midi.midi, *real.timer, kernel, *sound.sound};
  sound::Pelvar pelvar(services);
  // Watched from before the first line is printed: a Ctrl-C from then on
  // ends the run in order, the device let go.
  const tools::InterruptWatch interrupt;
  pelvar_tool::SoundSlots slots(pelvar);
  // Under quiet a null stream stands in for stdout, which drops the line per slot. A failed load
  // returns before anything is played.
  if (!slots.load(options, line, line.quiet() ? nullptr : stdout, true)) {
    return tools::kExitFailure;
  }

  slots.play();
  // The test is made on stderr because the progress line goes there; stdout may be redirected
  // separately.
  const bool tty = isatty(STDERR_FILENO) != 0 && !line.quiet();
  const platform::DWORD start = kernel.GetTickCount();
  // The 0 used without --seconds is no limit: the loop asks whether the option is set before it
  // compares.
  const std::uint64_t limitMs = options.seconds ? tools::to_milliseconds(*options.seconds) : 0;
  platform::DWORD lastLine = 0;
  const char* reason = "all finished";
  for (;;) {
    const int playing = slots.playing();
    // Unsigned subtraction stays right when the 32-bit tick count wraps: from 0xFFFFFF00 to 0x100
    // it gives 512 ms.
    const platform::DWORD elapsed = kernel.GetTickCount() - start;
    const bool done =
        playing == 0 || interrupt.interrupted() || (options.seconds && elapsed >= limitMs);
    // In place on a terminal; a line a second into a file or a pipe.
    if (!line.quiet() && (tty || done || elapsed - lastLine >= 1000)) {
      // On a terminal the carriage return writes over the previous progress, and only the last one
      // gets a newline, so that the closing note starts on a line of its own. 1234 ms shows as
      // 1.23 s.
      std::fprintf(stderr, "%s%7.2f s  %d of %d playing%s", tty ? "\r" : "", elapsed / 1000.0,
                   playing, slots.count(), tty && !done ? "" : "\n");
      std::fflush(stderr);
      lastLine = elapsed;
    }
    if (done) {
      // An interrupt is named ahead of the other causes, even when the last sound has finished by
      // the same look. Sounds still playing without one leave only the time limit.
      if (interrupt.interrupted()) {
        reason = "interrupted";
      } else if (playing > 0) {
        reason = "time limit reached";
      }
      break;
    }
    kernel.Sleep(kPollMs);
  }
  line.note(std::string("stopped: ") + reason);
  // Reaching the time limit counts as success, just as finishing every sound does; only an
  // interrupt changes the status.
  return interrupt.interrupted() ? interrupt.exit_status() : tools::kExitSuccess;
}

const tools::CommandRegistration kPlay(
    "pelvar",
    {"play", kUsage,
     "play WAVE files together through the software mixer, to a device or a WAV file", run_play});

}  // namespace
