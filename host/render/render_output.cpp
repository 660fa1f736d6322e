#include "render/render_output.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include "render/audio_file_writer.hpp"
#include "tools/common_options.hpp"

namespace render {
namespace {

constexpr double kNormalisedPeakDecibels = -1.0;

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

  bool open() {
    if (opened_) return error_.empty();
    opened_ = true;
    return writer_.open(output_.path, format_, channels_, rate_, gain_, totalFrames_, &error_);
  }

  const std::string& error() const { return error_; }
  AudioFileWriter& writer() { return writer_; }

 private:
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

void add_render_options(tools::CommandLine& line, RenderOutput& output) {
  tools::add_gain_option(line, &output.gainDecibels);
  line.flag(0, "normalise", "scale the sound so that its peak is at -1 dBFS", &output.normalise);
  line.decimal(0, "peak", "DBFS", "scale the sound so that its peak is at DBFS (-100 to 0)", -100,
               0, &output.peakDecibels);
  line.text(0, "format", "NAME",
            "the file's format: " + audio_format_names() + " (default: OUT's extension; wav for -)",
            &output.format);
}

std::string check_render_options(const RenderOutput& output) {
  if (output.gainDecibels && (output.normalise || output.peakDecibels)) {
    return "--gain cannot go with --normalise or --peak";
  }
  std::string error;
  if (!choose_format(output.path, output.format, &error)) return error;
  return {};
}

int write_rendering(const RenderOutput& output, unsigned channels, unsigned sampleRateHz,
                    const Rendering& rendering, const tools::CommandLine& line) {
  std::string error;
  const std::optional<AudioFormat> format = choose_format(output.path, output.format, &error);
  if (!format) return line.usage_error(error);
  const bool toPeak = output.normalise || output.peakDecibels;
  const bool lengthFirst = output.path == "-" && !format->streams;

  double gain = decibels_to_gain(output.gainDecibels.value_or(0.0));
  std::optional<std::uint64_t> totalFrames;
  if (toPeak || lengthFirst) {
    PeakMeter meter(channels);
    if (!rendering(meter)) return tools::kExitFailure;
    totalFrames = meter.frames();
    if (toPeak && meter.peak() > 0.0f) {
      const double target = output.peakDecibels.value_or(kNormalisedPeakDecibels);
      gain = decibels_to_gain(target) / meter.peak();
    }
  }

  FileOnFirstFrames file(output, *format, channels, sampleRateHz, gain, totalFrames);
  const bool rendered = rendering(file);
  // A rendering of no frames at all still gives its (empty) file.
  if (rendered && !file.open()) return line.failure(file.error());
  if (!file.error().empty()) return line.failure(file.error());
  std::string closeError;
  if (!file.writer().close(&closeError)) return line.failure(closeError);
  if (!rendered) return tools::kExitFailure;

  AudioFileWriter& writer = file.writer();
  char summary[256];
  std::snprintf(summary, sizeof summary, "wrote %s: %.3f s (%llu frames at %u Hz, %s)",
                output.path == "-" ? "standard output" : output.path.c_str(),
                static_cast<double>(writer.frames_written()) / sampleRateHz,
                static_cast<unsigned long long>(writer.frames_written()), sampleRateHz,
                format->name.c_str());
  std::string note = summary;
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
