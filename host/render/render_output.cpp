/*
 * Checks a rendering's output options and carries the rendering out in one pass or two. In
 * write_rendering an optional first pass sends frames through UntilSignalled into a PeakMeter, and
 * the peak and length found there settle the gain and frame count that the file sink is built
 * with. The final pass sends them through UntilSignalled into FileOnFirstFrames and on to its
 * AudioFileWriter. Both passes watch one InterruptWatch, whose state is looked at after each pass
 * before the rendering's own result, because a signal and a failure both reach the rendering as a
 * refused write.
 */
#include "render/render_output.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

#include "archive/regular_file.hpp"
#include "render/audio_file_writer.hpp"
#include "render/output_file.hpp"
#include "tools/common_options.hpp"
#include "tools/interrupt.hpp"

namespace render {
namespace {

// Used when --normalise comes without --peak; given both, the --peak figure wins.
constexpr double kNormalisedPeakDecibels = -1.0;
// Below half the step of a 16-bit sample the sound is silence in the file; a
// gain that raised it to a peak would raise only the synth's rounding noise.
constexpr float kSilentPeak = 0.5f / 32767.0f;

// Stops a rendering once a signal has come.
class UntilSignalled final : public FrameSink {
 public:
  UntilSignalled(FrameSink& sink, const tools::InterruptWatch& signals)
      : sink_(sink), signals_(signals) {}
  bool write(const float* interleaved, std::size_t frames) override {
    // The signal is tested first, so a block that arrives after one is dropped whole and the sink
    // beneath keeps only what it took before.
    return !signals_.interrupted() && sink_.write(interleaved, frames);
  }

 private:
  FrameSink& sink_;
  const tools::InterruptWatch& signals_;
};

// The file is made when the first frames arrive, so a rendering that fails
// before it has anything to write leaves nothing behind.
class FileOnFirstFrames final : public FrameSink {
 public:
  FileOnFirstFrames(const RenderOutput& output, const AudioFormat& format, unsigned channels,
                    unsigned rate, double gain, std::optional<std::uint64_t> totalFrames)
      : output_(output),
        format_(format),
        channels_(channels),
        rate_(rate),
        gain_(gain),
        totalFrames_(totalFrames) {}

  bool write(const float* interleaved, std::size_t frames) override {
    if (!open()) return false;
    return writer_.write(interleaved, frames);
  }

  // Tries once: opened_ is set before the attempt, so after a failure later calls answer false
  // from error_ instead of trying the path again. opened() therefore tells that an open was tried,
  // not that it succeeded.
  bool open() {
    if (opened_) return error_.empty();
    opened_ = true;
    return writer_.open(output_.path, format_, channels_, rate_, gain_, totalFrames_, &error_);
  }

  bool opened() const { return opened_; }
  const std::string& error() const { return error_; }
  AudioFileWriter& writer() { return writer_; }

 private:
  // A reference, so the RenderOutput must outlive this sink.
  const RenderOutput& output_;
  AudioFormat format_;
  unsigned channels_;
  unsigned rate_;
  double gain_;
  std::optional<std::uint64_t> totalFrames_;
  AudioFileWriter writer_;
  bool opened_ = false;
  std::string error_;
};

}  // namespace

// The command line is handed the addresses of output's fields, so output has to stay where it is
// until parsing is done.
void add_render_options(tools::CommandLine& line, RenderOutput& output) {
  tools::add_gain_option(line, &output.gainDecibels);
  line.flag(0, "normalise", "scale the sound so that its peak is at -1 dBFS", &output.normalise);
  line.decimal(0, "peak", "DBFS", "scale the sound so that its peak is at DBFS (-100 to 0)", -100,
               0, &output.peakDecibels);
  line.text(0, "format", "NAME",
            "the file's format: " + audio_format_names() +
                " (default: OUT's extension; wav for -, which takes wav, flac, ogg or au)",
            &output.format);
}

// Gives the first problem found. The path and format are settled before the inputs are compared,
// and standard output returns early because it names no file that could be an input.
std::string check_render_options(const RenderOutput& output,
                                 const std::vector<std::string>& inputs) {
  // Presence is what counts, not the value: --gain 0 beside --peak is refused too.
  if (output.gainDecibels && (output.normalise || output.peakDecibels)) {
    return "--gain cannot go with --normalise or --peak";
  }
  if (output.path.empty()) return "OUT is empty; it needs a file name, or - for standard output";
  std::string error;
  const std::optional<AudioFormat> format = choose_format(output.path, output.format, &error);
  if (!format) return error;
  if (output.path == "-") return standard_output_problem(*format);
  for (const std::string& input : inputs) {
    if (input.empty() || input == "-") continue;
    // An OUT that does not exist yet is the same file as nothing, so a new name passes.
    if (same_file(output.path, input)) {
      return "OUT '" + output.path + "' is the input '" + input + "'; it would be written over";
    }
  }
  return {};
}

std::string existing_wave_problem(const RenderOutput& output) {
  if (output.path == "-") return {};
  std::FILE* file = archive::open_regular_file(output.path.c_str());
  if (file == nullptr) return {};
  unsigned char head[12] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  // A RIFF file has its tag in bytes 0 to 3 and its form type in bytes 8 to 11; the size between
  // them is not looked at. A file shorter than 12 bytes is no WAVE file.
  const bool wave = got == sizeof head && std::equal(head, head + 4, "RIFF") &&
                    std::equal(head + 8, head + 12, "WAVE");
  if (!wave) return {};
  return "OUT '" + output.path +
         "' is a WAVE file already, and may be an input given without its OUT; --force "
         "writes over it";
}

int write_rendering(const RenderOutput& output, unsigned channels, unsigned sampleRateHz,
                    const Rendering& rendering, const tools::CommandLine& line,
                    const std::string& announce) {
  std::string error;
  const std::optional<AudioFormat> format = choose_format(output.path, output.format, &error);
  if (!format) return line.usage_error(error);
  const bool toPeak = output.normalise || output.peakDecibels;
  const bool lengthFirst = output.path == "-" && !format->streams;
  const tools::InterruptWatch signals;
  const auto stopped = [&](const std::string& what) {
    line.warn(std::string("stopped by ") + tools::signal_name(signals.signal_number()) + what);
    return signals.exit_status();
  };
  if (!announce.empty()) line.note(announce);

  double gain = decibels_to_gain(output.gainDecibels.value_or(0.0));
  std::optional<std::uint64_t> totalFrames;
  // Measuring costs a whole extra rendering, and its figures hold for the second only because a
  // Rendering gives the same frames each time.
  if (toPeak || lengthFirst) {
    PeakMeter meter(channels);
    UntilSignalled metered(meter, signals);
    const bool measured = rendering(metered);
    if (signals.interrupted()) return stopped(" before anything was written");
    if (!measured) return tools::kExitFailure;
    totalFrames = meter.frames();
    // This also keeps a peak of 0 away from the division below. The gain then stays at what --gain
    // or its default of 0 dB gave.
    if (toPeak && meter.peak() < kSilentPeak) {
      line.warn(
          "warning: the sound is silent (its peak is below half a 16-bit step), so it "
          "is written as it is, not normalised");
    } else if (toPeak) {
      const double target = output.peakDecibels.value_or(kNormalisedPeakDecibels);
      // With --peak 0 and a measured peak of 0.5 the gain is 1.0 / 0.5 = 2.0.
      gain = decibels_to_gain(target) / meter.peak();
    }
  }

  FileOnFirstFrames file(output, *format, channels, sampleRateHz, gain, totalFrames);
  UntilSignalled untilSignalled(file, signals);
  const bool rendered = rendering(untilSignalled);
  AudioFileWriter& writer = file.writer();
  if (signals.interrupted()) {
    if (!file.opened()) return stopped(" before anything was written");
    // The writer may have been given a total from the first pass that the frames now fall short
    // of, so it is told before it closes.
    writer.stop_early();
    std::string closeError;
    const bool closed = writer.close(&closeError);
    // A reader of standard output that went away needs no word of it.
    if (output.path == "-" && signals.signal_number() == SIGPIPE) return signals.exit_status();
    if (!closed) {
      line.failure(closeError);
      return stopped(output.path == "-" ? "" : "; nothing was kept");
    }
    char kept[64];
    // 66150 frames at 44100 Hz read as "1.500 s".
    std::snprintf(kept, sizeof kept, "%.3f s",
                  static_cast<double>(writer.frames_written()) / sampleRateHz);
    if (output.path == "-") return stopped(std::string(" after ") + kept + " to standard output");
    return stopped(": '" + output.path + "' holds the " + kept + " rendered before it");
  }
  // A rendering of no frames at all still gives its (empty) file.
  if (rendered && !file.open()) return line.failure(file.error());
  // Reached when the open failed inside a write: the rendering then saw only a refused block, so
  // the reason is told from here.
  if (!file.error().empty()) return line.failure(file.error());
  std::string closeError;
  if (!writer.close(&closeError)) return line.failure(closeError);
  // No message here, since a rendering that fails has said why itself. The file was closed first,
  // with the frames it got.
  if (!rendered) return tools::kExitFailure;

  char summary[256];
  std::snprintf(summary, sizeof summary, "wrote %s: %.3f s (%llu frames at %u Hz, %s)",
                output.path == "-" ? "standard output" : output.path.c_str(),
                static_cast<double>(writer.frames_written()) / sampleRateHz,
                static_cast<unsigned long long>(writer.frames_written()), sampleRateHz,
                format->name.c_str());
  std::string note = summary;
  // A gain of exactly 1.0 changes nothing and goes unmentioned; 2.0 adds ", gain +6.02 dB".
  if (gain != 1.0) {
    char gainText[64];
    std::snprintf(gainText, sizeof gainText, ", gain %+.2f dB", gain_to_decibels(gain));
    note += gainText;
  }
  line.note(note);
  if (writer.cut_at_limit()) {
    line.warn("warning: cut at the most a " + format->name + " file's header can count");
  }
  if (writer.clipped_samples() > 0) {
    line.warn("warning: " + std::to_string(writer.clipped_samples()) +
              " samples clipped at full scale; a lower --gain avoids it");
  }
  return tools::kExitSuccess;
}

}  // namespace render
