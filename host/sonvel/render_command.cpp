// `sonvel render FILE OUT [options]`: the plug-in's player on the simulated
// clock driving the synth, written as a sound file as fast as the machine goes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "render/render_output.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_options.hpp"
#include "synth/synth_midi_out.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/file_origin.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "render [options] FILE OUT";
constexpr double kDefaultSeconds = 60;
constexpr double kDefaultTailSeconds = 2;

// Filled once by run_render and then only read by render_song. The two times are in milliseconds
// of simulated time and stay 0 until the options or their defaults are put in.
struct RenderPlan {
  sonvel_tool::SongOptions song;
  unsigned rateHz = platform::synth::kDefaultSampleRateHz;
  std::uint64_t limitMs = 0;
  std::uint64_t tailMs = 0;
};

// One rendering into the sink: Init, Load, Play, time until the song ends
// (then the tail) or the limit (then Stop), Exit.
bool render_song(const RenderPlan& plan, const tools::CommandLine& line, render::FrameSink& sink) {
  platform::sim::SimPlatform sim;
  bool full = false;
  platform::synth::OfflineSynth::Options synthOptions;
  synthOptions.synth.soundFont = plan.song.soundFont;
  synthOptions.synth.sampleRateHz = plan.rateHz;
  // The limit bounds the file, though Stop's reset takes virtual time after it.
  std::uint64_t framesLeft = plan.limitMs * plan.rateHz / 1000;
  // Each block is cut to what is left of the frame budget: 60 s at 44100 Hz gives 60000 * 44100 /
  // 1000 = 2646000 frames, and what the synth makes past them is dropped. A sink that refuses a
  // write sets full, which ends the play loop below and keeps later blocks from it.
  synthOptions.onFrames = [&](const float* frames, std::size_t count) {
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, framesLeft));
    framesLeft -= taken;
    if (!full && taken > 0) full = !sink.write(frames, taken);
  };
  platform::synth::OfflineSynth synth(synthOptions);
  if (!synth.error().empty()) {
    line.failure(synth.error());
    return false;
  }
  platform::Services services = sim.services_with(&synth, nullptr);
  midi::Sonvel sonvel(services);
  // Init and Load take no virtual time; the file begins at the Play call.
  synth.set_origin(sim.now_ms());
  sim.add_follower(&synth);
  const std::uint64_t playMs = sim.now_ms();
  const auto elapsed = [&] { return sim.now_ms() - playMs; };
  // The song loaded once already, and any trouble with it was told then.
  const bool started = sonvel_tool::load_song(sonvel, plan.song, nullptr) &&
                       sonvel_tool::play_song(sonvel, plan.song, sonvel_tool::kSongNumber, nullptr);
  if (!started) line.failure("the song did not start");
  // Steps of one millisecond let the end of the song, the limit or a refused write be noticed
  // almost at once, so little is rendered in vain.
  while (started && !full && sonvel.player().load_state() != midi::Stopped &&
         elapsed() < plan.limitMs) {
    sim.advance(1);
  }
  // A player not yet stopped was cut off by the limit or by the sink, or failed to start, so it is
  // told to stop. One that stopped by itself gets its tail instead.
  if (sonvel.player().load_state() != midi::Stopped) {
    sonvel.stop(0);
  } else if (started) {
    // The tail does not run past the limit: a song ending at 59000 ms with a 2000 ms tail and a
    // 60000 ms limit advances by 1000 ms, not 2000.
    const std::uint64_t end = std::min(plan.limitMs, elapsed() + plan.tailMs);
    if (!full && end > elapsed()) sim.advance(end - elapsed());
  }
  sonvel.exit();
  // The clock was given the synth's address, and the synth, declared later, is destroyed before
  // the clock.
  sim.remove_follower(&synth);
  return started;
}

// Whatever can be refused is checked before write_rendering is called: the options, then the
// paths, then a trial load, then the sound font.
int run_render(int argc, char** argv) {
  RenderPlan plan;
  render::RenderOutput output;
  // Left empty when the option is not given, so the defaults apply only then; --tail 0 really
  // means no tail.
  std::optional<double> seconds;
  std::optional<double> tail;
  std::optional<long long> rate;
  tools::CommandLine line(
      "sonvel", "render", "[options] FILE OUT",
      "Plays FILE with the plug-in's own player on the simulated clock into the synth,\n"
      "as fast as the machine goes, and writes what it sounds like to OUT (stereo). The\n"
      "file starts at the Play call, so the device reset and the start delay are in it.\n"
      "A song that ends is followed by --tail of silence for its last notes to fade; a\n"
      "song still playing after --seconds is stopped there, with its device reset. OUT's\n"
      "extension gives its format; '-' writes a WAV file to standard output. The calls\n"
      "made: Init; Load(FILE, song 1, LOCATOR); Volume, Pan and Tempo when given;\n"
      "Play(1, loop, resolution); Stop(0) at the limit; Exit.");
  sonvel_tool::add_song_options(line, plan.song);
  sonvel_tool::add_sound_font_option(line, plan.song);
  tools::add_seconds_option(line, "default 60, the most the file holds, tail included", &seconds);
  line.decimal(0, "tail", "S", "seconds rendered after the song's end (default 2)", 0, 86400,
               &tail);
  line.integer('r', "rate", "HZ", "the synth's sample rate (default 44100)", 8000, 192000, &rate);
  render::add_render_options(line, output);
  line.operand("FILE", &plan.song.file);
  line.operand("OUT", &output.path);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  plan.limitMs = tools::to_milliseconds(seconds.value_or(kDefaultSeconds));
  plan.tailMs = tools::to_milliseconds(tail.value_or(kDefaultTailSeconds));
  if (rate) plan.rateHz = static_cast<unsigned>(*rate);

  const std::vector<std::string> inputs = {plan.song.file, tools::archive_path(plan.song.locator),
                                           plan.song.soundFont};
  if (const std::string wrong = render::check_render_options(output, inputs); !wrong.empty()) {
    return line.usage_error(wrong);
  }
  // The song must load, and the sound font be there, before anything is made.
  {
    // This instance lives only for the trial load and is gone before the rendering, which loads
    // the song into an instance of its own.
    sonvel_tool::SimSonvel check;
    if (!sonvel_tool::load_song(check.sonvel, plan.song, &line)) return tools::kExitFailure;
  }
  std::string error;
  const std::string soundFont = platform::synth::find_sound_font(plan.song.soundFont, &error);
  if (soundFont.empty()) return line.failure(error);
  // The sound font's real path is known only now, so the output is checked against it a second
  // time.
  if (const std::string wrong = render::check_render_options(output, {soundFont}); !wrong.empty()) {
    return line.usage_error(wrong);
  }
  return render::write_rendering(
      output, platform::synth::kOutputChannels, plan.rateHz,
      [&](render::FrameSink& sink) { return render_song(plan, line, sink); }, line,
      "sound font " + soundFont);
}

// The object is constructed during static initialisation, which is how the command gets registered
// without any call to it in this code.
const tools::CommandRegistration kRender("sonvel",
                                         {"render", kUsage,
                                          "render a song offline on the simulated clock through "
                                          "the synth into a sound file",
                                          run_render});

}  // namespace
