// `pelvar info FILE [--archive LOCATOR]`: what a WAVE file holds, in words.

#include <cstdio>
#include <string>

#include "pelvar/load_failure.hpp"
#include "pelvar/sim_pelvar.hpp"
#include "pelvar/sound_calls.hpp"
#include "pelvar/wave_report.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/load_messages.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "info FILE [--archive LOCATOR]";

void print_chunk(const pelvar_tool::ChunkSeen& chunk) {
  // The line is left open here, so the size note below can follow on it before the newline.
  std::printf("chunk   '%s' at %llu, %u bytes", chunk.id.c_str(),
              static_cast<unsigned long long>(chunk.offset), chunk.declaredBytes);
  // A chunk can declare more than the file has left: one declaring 1000 bytes with 600 present
  // prints both figures.
  if (chunk.presentBytes < chunk.declaredBytes) {
    std::printf(" (the file holds %llu)", static_cast<unsigned long long>(chunk.presentBytes));
  }
  std::printf("\n");
}

int run_info(int argc, char** argv) {
  std::string file;
  std::string locator;
  tools::CommandLine line(
      "pelvar", "info", "FILE [--archive LOCATOR]",
      "Tells what the WAVE file FILE holds, read from the archive when it holds FILE and\n"
      "else from disk, as the plug-in reads it: its chunks, the PCM format in words, its\n"
      "length, and the buffer the plug-in makes of it (a load on the simulated device).\n"
      "A file the plug-in makes no buffer of is described as far as it goes, the reason\n"
      "goes to stderr and the exit status is 1.");
  tools::add_file_from_archive(line, &file, &locator);
  if (const auto exit = line.parse(argc, argv)) return *exit;

  pelvar_tool::SimPelvar simulated;
  // The load comes first because its origin decides where the examination below reads the file.
  const pelvar_tool::SoundLoad load = pelvar_tool::load_sound(simulated, file, locator);
  // The file is looked at where it lies, its chunks told as they are walked:
  // what is told costs a few bytes whatever the file's size.
  pelvar_tool::WaveReport report;
  std::string problem;
  bool headed = false;
  // Called for each chunk and once more after the walk. The flag keeps the heading to one
  // printing, above the first chunk, and the later call gives a file without chunks its heading
  // too.
  const auto head = [&](const pelvar_tool::WaveReport& sofar) {
    if (headed) return;
    headed = true;
    std::printf("file    %s, %s\n", file.c_str(), load.origin.where().c_str());
    std::printf("bytes   %llu\n", static_cast<unsigned long long>(sofar.fileBytes));
    if (sofar.riffWave) std::printf("riff    %u bytes\n", sofar.riffBytes);
  };
  // An unreadable origin ends the test before any examination, with `problem` still empty. Chunks
  // told before an examination fails stay printed.
  if (!load.origin.readable() ||
      !pelvar_tool::examine_origin(
          load.origin, pelvar_tool::kMaxImageBytes, report, &problem,
          [&](const pelvar_tool::WaveReport& sofar, const pelvar_tool::ChunkSeen& chunk) {
            head(sofar);
            print_chunk(chunk);
          })) {
    return tools::report_failure(line, tools::explain_load_failure(load.origin, problem));
  }
  head(report);
  if (report.found.hasFormat) {
    const platform::WAVEFORMATEX& format = report.format;
    std::printf("format  %s\n", pelvar_tool::format_in_words(format).c_str());
    // Both divisors are checked, as a header can hold zeros. With 88200 data bytes, 4 bytes a
    // frame and 44100 Hz, this gives 22050 frames and 0.500 s; a partial frame at the end is
    // dropped by the integer division.
    if (report.taken && format.nBlockAlign > 0 && format.nSamplesPerSec > 0) {
      const std::uint32_t frames = report.found.dataSize / format.nBlockAlign;
      std::printf("length  %.3f s (%u frames of %u byte%s)\n",
                  static_cast<double>(frames) / format.nSamplesPerSec, frames,
                  unsigned{format.nBlockAlign}, format.nBlockAlign == 1 ? "" : "s");
    }
  }
  // The buffer from the load decides success, not the report.
  if (load.buffer) {
    std::printf("loads   a buffer of %u bytes\n", load.buffer->bytes);
    std::fflush(stdout);
    line.warn(tools::archive_notice(load.origin));
    return tools::kExitSuccess;
  }
  // Flushed so that the description comes out ahead of the reason on stderr when both go to one
  // place.
  std::fflush(stdout);
  // The report made above is passed along, which saves a second examination.
  return tools::report_failure(line, pelvar_tool::explain_load_failure(load.origin, report));
}

const tools::CommandRegistration kInfo(
    "pelvar",
    {"info", kUsage,
     "tell what a WAVE file holds: chunks, format in words, length, the buffer made", run_info});

}  // namespace
