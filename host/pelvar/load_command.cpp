// `pelvar load FILE [--archive LOCATOR]`: one load on a fresh instance over the
// simulated sound device, and what the slot then holds.

#include <zlib.h>

#include <cstdio>
#include <span>
#include <string>

#include "pelvar/load_failure.hpp"
#include "pelvar/sim_pelvar.hpp"
#include "pelvar/sound_calls.hpp"
#include "platform/sound_rules.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/load_messages.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "load FILE [--archive LOCATOR]";

int run_load(int argc, char** argv) {
  std::string file;
  std::string locator;
  tools::CommandLine line(
      "pelvar", "load", "FILE [--archive LOCATOR]",
      "Initialises a fresh plug-in instance on the simulated sound device (rate and\n"
      "channels 0, the archive LOCATOR or none), loads FILE into slot 0 and prints:\n"
      "  result <the load's result>\n"
      "  slot <used|empty>\n"
      "and, when a buffer was made:\n"
      "  buffer bytes=<size> flags=<flags in hex>\n"
      "  format <the first 16 bytes of its format, hex>\n"
      "  crc32 <CRC-32 of its contents>\n"
      "When the slot stays empty, the reason goes to stderr and the exit status is 1.");
  tools::add_file_from_archive(line, &file, &locator);
  if (const auto exit = line.parse(argc, argv)) return *exit;

  pelvar_tool::SimPelvar simulated;
  const pelvar_tool::SoundLoad load = pelvar_tool::load_sound(simulated, file, locator);
  // Both lines are printed for a failed load too. The slot line follows the buffer, not the number
  // the load returned.
  std::printf("result %d\nslot %s\n", load.result, load.buffer ? "used" : "empty");
  if (load.buffer) {
    const platform::sim::SoundBufferView& view = *load.buffer;
    std::printf("buffer bytes=%u flags=0x%x\nformat ", view.bytes, view.flags);
    // Read as unsigned char, which may alias any object, the bytes print in memory order: on a
    // little-endian machine a 16-bit 1 shows as 0100.
    const auto* format = reinterpret_cast<const unsigned char*>(&view.format);
    for (std::size_t i = 0; i < platform::kPcmFormatBytes; ++i) std::printf("%02x", format[i]);
    const std::span<const std::uint8_t> samples = load.samples();
    // The inner call, with a null buffer, returns zlib's starting value, and the outer one runs on
    // from it. With no samples the value stays at its start and prints as 00000000.
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), samples.data(), static_cast<uInt>(samples.size()));
    // The leading newline ends the line of format bytes, which the loop leaves open.
    std::printf("\ncrc32 %08lx\n", crc);
    std::fflush(stdout);
    line.warn(tools::archive_notice(load.origin));
    return tools::kExitSuccess;
  }
  // Keeps the two result lines ahead of the reason when stdout and stderr share a destination.
  std::fflush(stdout);
  // No report has been made here, so this overload examines the file itself.
  return tools::report_failure(line, pelvar_tool::explain_load_failure(load.origin));
}

const tools::CommandRegistration kLoad(
    "pelvar", {"load", kUsage,
               "load a WAVE file into slot 0 on the simulated device and describe it", run_load});

}  // namespace
