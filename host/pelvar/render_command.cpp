// `pelvar render FILE... OUT [options]`: the sounds played together on the
// simulated clock through the software mixer, written as a sound file as fast
// as the machine goes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mixer/mixer_sound.hpp"
#include "pelvar/sound_options.hpp"
#include "pelvar/sound_slots.hpp"
#include "platform/sim_platform.hpp"
#include "render/render_output.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/file_origin.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "render [options] FILE... OUT";
constexpr unsigned kMixChannels = 2;
constexpr unsigned kDefaultRateHz = 44100;
constexpr double kDefaultSeconds = 60;
// Virtual time passes in steps this long between looks at the slots.
constexpr std::uint64_t kStepMs = 10;

// The mixer's 16-bit frames handed on as floats.
class MixToSink final : public platform::mixer::Mixer::Output {
 public:
  explicit MixToSink(render::FrameSink& sink) : sink_(sink) {}
  void write(const std::int16_t* frames, std::size_t count,
             const platform::WAVEFORMATEX& format) override {
    // Once the sink has refused a block, later ones are dropped, and their samples are not counted
    // either.
    if (full_) return;
    // `count` is in frames and the buffer in samples: 441 frames of two channels need 882 floats.
    // The vector is a member so that its memory is reused from block to block.
    floats_.resize(count * format.nChannels);
    for (std::size_t i = 0; i < floats_.size(); ++i) {
      // The mix comes clipped to 16 bits: a sum beyond full scale ends on it.
      if (frames[i] == INT16_MAX || frames[i] == INT16_MIN) ++atFullScale_;
      // Dividing by 32768 maps INT16_MIN to exactly -1, and INT16_MAX to just under 1.
      floats_[i] = frames[i] / 32768.0f;
    }
    // A false return from the sink means it takes no more; the loop in render_sounds sees this
    // through full() and stops.
    full_ = !sink_.write(floats_.data(), count);
  }
  bool full() const { return full_; }
  std::uint64_t at_full_scale() const { return atFullScale_; }

 private:
  render::FrameSink& sink_;
  std::vector<float> floats_;
  std::uint64_t atFullScale_ = 0;
  bool full_ = false;
};

// One rendering; `atFullScale` counts the mix's samples at full scale.
bool render_sounds(const pelvar_tool::SoundOptions& options, const tools::CommandLine& line,
                   std::uint64_t limitMs, bool firstPass, render::FrameSink& sink,
                   std::uint64_t& atFullScale) {
  platform::sim::SimPlatform sim;
  platform::mixer::Mixer mixer;
  MixToSink output(sink);
  mixer.attach(&output);
  // Unhooks the mixer from the clock and the output from the mixer on each way out, a failed load
  // included. It is declared after the three objects it parts and before the plug-in, so it runs
  // once the slots and plug-in are gone but while those three still exist.
  struct Following {
    platform::sim::SimPlatform& sim;
    platform::mixer::Mixer& mixer;
    ~Following() {
      sim.remove_follower(&mixer);
      mixer.attach(nullptr);
    }
  } following{sim, mixer};
  sim.add_follower(&mixer);
  const platform::Services services = sim.services_with(nullptr, &mixer);
  sound::Pelvar pelvar(services);
  pelvar_tool::SoundSlots slots(pelvar);
  // No stream is given for the slot lines: on stdout they would mix with the WAV data when OUT is
  // '-'.
  if (!slots.load(options, line, nullptr, firstPass)) return false;
  slots.play();
  while (sim.now_ms() < limitMs && slots.playing() > 0 && !output.full()) {
    // The last step is cut to end on the limit: at 20 ms with a limit of 25 it is 5 ms. The loop
    // condition keeps the subtraction from going below zero.
    sim.advance(std::min(kStepMs, limitMs - sim.now_ms()));
  }
  // Assigned, not added, so a later pass replaces the count of an earlier one.
  atFullScale = output.at_full_scale();
  return true;
}

int run_render(int argc, char** argv) {
  pelvar_tool::SoundOptions options;
  render::RenderOutput output;
  std::vector<std::string> operands;
  tools::CommandLine line(
      "pelvar", "render", "[options] FILE... OUT",
      "Loads each FILE into its own slot, as `pelvar play` does, plays them all at once\n"
      "on the simulated clock through the software mixer, and writes the mix to OUT as\n"
      "fast as the machine goes: from the first call until every sound has finished,\n"
      "or --seconds. OUT's extension gives its format; '-' writes a WAV file to\n"
      "standard output.");
  pelvar_tool::add_sound_options(line, options);
  tools::add_seconds_option(line, "default 60; looping sounds play until then", &options.seconds);
  render::add_render_options(line, output);
  bool force = false;
  line.flag(0, "force", "write over OUT when it is a WAVE file already", &force);
  line.operands("FILE... OUT", 2, &operands);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  // The last operand is OUT and the rest are inputs. The minimum of two given to the parser leaves
  // at least one FILE after the pop.
  output.path = operands.back();
  operands.pop_back();
  options.files = operands;
  if (const std::string tooMany = pelvar_tool::too_many_files(options); !tooMany.empty()) {
    return line.usage_error(tooMany);
  }
  std::vector<std::string> inputs = options.files;
  // The archive is read too, so it joins the inputs that the output options are checked against.
  inputs.push_back(tools::archive_path(options.locator));
  if (const std::string wrong = render::check_render_options(output, inputs); !wrong.empty()) {
    return line.usage_error(wrong);
  }
  // --force lifts this refusal only; the option check above still applies.
  if (const std::string wave = render::existing_wave_problem(output); !wave.empty() && !force) {
    return line.usage_error(wave);
  }
  const std::uint64_t limitMs = tools::to_milliseconds(options.seconds.value_or(kDefaultSeconds));
  const auto rate = static_cast<unsigned>(options.rateHz.value_or(kDefaultRateHz));
  bool firstPass = true;
  std::uint64_t atFullScale = 0;
  // The callback can serve more than one pass. Each builds its own platform, mixer and plug-in, so
  // it starts from the beginning, and only the first passes `firstPass` as true.
  const int status = render::write_rendering(
      output, kMixChannels, rate,
      [&](render::FrameSink& sink) {
        const bool rendered = render_sounds(options, line, limitMs, firstPass, sink, atFullScale);
        firstPass = false;
        return rendered;
      },
      line);
  // The sum is clipped in the mix, before any gain: only a lower level of
  // the sounds themselves avoids it.
  if (status == tools::kExitSuccess && atFullScale > 0) {
    // Samples are counted, not frames: a stereo frame with both channels at full scale adds two.
    line.warn("warning: " + std::to_string(atFullScale) +
              " samples of the mix reached full scale, where sounds that summed louder were "
              "clipped; a lower --volume avoids it");
  }
  return status;
}

const tools::CommandRegistration kRender(
    "pelvar",
    {"render", kUsage, "render WAVE files played together through the mixer into a sound file",
     run_render});

}  // namespace
