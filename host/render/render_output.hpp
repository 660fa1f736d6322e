#pragma once
// The output side of `sonvel render` and `pelvar render`: the file and its
// format, the gain or the peak to normalise to, and the passes a rendering
// takes to write it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/frame_sink.hpp"
#include "tools/command_line.hpp"

namespace render {

struct RenderOutput {
  std::string path;  // "-": standard output
  std::string format;
  std::optional<double> gainDecibels;
  bool normalise = false;
  std::optional<double> peakDecibels;  // normalise to this peak
};

// --gain, --normalise, --peak and --format.
void add_render_options(tools::CommandLine& line, RenderOutput& output);
// What is wrong with the options together, and with OUT beside the files the
// rendering reads (`inputs`: songs, sounds, the archive, the sound font),
// none of which OUT may be; empty when nothing. Nothing has been written yet.
std::string check_render_options(const RenderOutput& output,
                                 const std::vector<std::string>& inputs);
// Why an OUT that is already a WAVE file is not written over unasked: it may
// be one more input whose OUT was forgotten. Empty when it is none.
std::string existing_wave_problem(const RenderOutput& output);

// Runs one rendering into the sink it is given, false once it has failed
// (and said why). The same rendering must give the same frames each time.
using Rendering = std::function<bool(FrameSink& sink)>;

// Renders into the file: first into a meter when the gain depends on the
// peak or standard output needs the length first, then into the file, which
// is made only when the first frames arrive. SIGINT, SIGTERM and SIGPIPE stop
// the rendering where it is and the file is finished as far as it got.
// Returns the exit status: 128 + the signal after one. `announce`, when not
// empty, is said once the signals are watched, so that nothing the command
// says comes before a signal would stop it cleanly.
int write_rendering(const RenderOutput& output, unsigned channels, unsigned sampleRateHz,
                    const Rendering& rendering, const tools::CommandLine& line,
                    const std::string& announce = {});

}  // namespace render
