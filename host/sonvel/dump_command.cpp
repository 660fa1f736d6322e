/*
 * Loads one song into a fresh simulated instance and prints the load result, the song's header and
 * its events as plain text lines. run_dump parses the options, loads the file and passes each
 * event to print_event in list order. The listing goes to stdout whether or not the load
 * succeeded; only after it does the result choose between a possible archive notice and an
 * explained failure.
 */
#include <cstdio>
#include <string>

#include "midi/sonvel_instance.hpp"
#include "sonvel/load_failure.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_options.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/load_messages.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "dump FILE [--archive LOCATOR]";

void print_event(const midi::EventRecord& event) {
  switch (event.kind) {
    case midi::ShortMessage:
      // The message is packed with its status in the lowest byte: 0x643C90 prints as "90 3c 64".
      // Bits above the third byte are not shown.
      std::printf("%u short %02x %02x %02x\n", event.ticks, event.message & 0xFFu,
                  (event.message >> 8) & 0xFFu, (event.message >> 16) & 0xFFu);
      break;
    case midi::SystemExclusive:
      std::printf("%u sysex %u", event.ticks, event.sysex.length);
      // The length is printed ahead of the bytes, so a reader of the line knows how many follow; a
      // length of 0 prints no bytes.
      for (std::uint32_t i = 0; i < event.sysex.length; ++i) {
        std::printf(" %02x", event.sysex.data[i]);
      }
      std::printf("\n");
      break;
    case midi::Tempo:
      std::printf("%u tempo %.6f\n", event.ticks, event.bpm);
      break;
    case midi::ChannelVolume:
      std::printf("%u volume %u %u\n", event.ticks, unsigned{event.volume.channel},
                  unsigned{event.volume.value});
      break;
    case midi::ChannelPan:
      std::printf("%u pan %u %d\n", event.ticks, unsigned{event.pan.channel}, event.pan.value);
      break;
    default:
      // A finished song holds no other kind; say so rather than hide it.
      std::printf("%u kind %u\n", event.ticks, unsigned{event.kind});
      break;
  }
}

int run_dump(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  tools::CommandLine line(
      "sonvel", "dump", "FILE [--archive LOCATOR]",
      "Loads FILE as song 0 on a fresh SONVEL instance, exactly as the plug-in's load\n"
      "call does, and prints the result, the header fields and the finished song:\n"
      "  result <code>\n"
      "  header format=<f> tracks=<n> ppq=<ticks> fps=<fps> tpf=<ticks>\n"
      "  events <count>\n"
      "then one line per event, <delta> being the ticks since the previous event:\n"
      "  <delta> short <status> <data1> <data2>\n"
      "  <delta> sysex <length> <bytes...>\n"
      "  <delta> tempo <bpm>\n"
      "  <delta> volume <channel> <value>\n"
      "  <delta> pan <channel> <value>\n"
      "A failed load prints its result and header all the same, tells why on stderr\n"
      "and exits with 1.");
  tools::add_file_from_archive(line, &options.file, &options.locator);
  if (const auto exit = line.parse(argc, argv)) return *exit;

  sonvel_tool::SimSonvel simulated;
  midi::Sonvel& sonvel = simulated.sonvel;
  const std::int32_t result = sonvel_tool::load_file(sonvel, options, 0);

  // Taken by position and before the result is tested, so a failed load has its header printed
  // too.
  const midi::SongRecord& song = sonvel.songs()[sonvel.songs().size() - 1];
  std::printf("result %d\n", result);
  std::printf("header format=%u tracks=%u ppq=%u fps=%u tpf=%u\n", unsigned{song.format},
              unsigned{song.trackCount}, unsigned{song.ticksPerQuarter}, unsigned{song.smpteFps},
              unsigned{song.ticksPerFrame});
  std::printf("events %u\n", song.eventCount);
  for (std::uint32_t i = 0; i < song.eventCount; ++i) print_event(song.events[i]);
  // Pushes the listing out before anything goes to stderr, so the two keep their order when both
  // lead to one place.
  std::fflush(stdout);
  if (result == 0) {
    tools::warn_archive_notice(line, options.file, options.locator,
                               sonvel_tool::archive_opened(sonvel));
    return tools::kExitSuccess;
  }
  return tools::report_failure(
      line, sonvel_tool::explain_load_failure(sonvel_tool::origin_of(sonvel, options), result));
}

// The command is registered by this object's constructor during static initialisation; nothing
// else here refers to it by name.
const tools::CommandRegistration kDump("sonvel",
                                       {"dump", kUsage,
                                        "load a song and print its header and events", run_dump});

}  // namespace
