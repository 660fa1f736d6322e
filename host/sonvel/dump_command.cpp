#include <cstdio>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "sonvel/song_run.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/standard_input.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "dump FILE [--archive LOCATOR]";

void print_event(const midi::EventRecord& event) {
  switch (event.kind) {
    case midi::ShortMessage:
      std::printf("%u short %02x %02x %02x\n", event.ticks, event.message & 0xFFu,
                  (event.message >> 8) & 0xFFu, (event.message >> 16) & 0xFFu);
      break;
    case midi::SystemExclusive:
      std::printf("%u sysex %u", event.ticks, event.sysex.length);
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
  // The loader may cut the locator at its comma, so it gets a text of its own.
  std::vector<char> writableLocator(options.locator.begin(), options.locator.end());
  writableLocator.push_back('\0');
  const std::int32_t result =
      sonvel.load(tools::path_to_load(options.file).c_str(), 0, writableLocator.data());

  const midi::SongRecord& song = sonvel.songs()[sonvel.songs().size() - 1];
  std::printf("result %d\n", result);
  std::printf("header format=%u tracks=%u ppq=%u fps=%u tpf=%u\n", unsigned{song.format},
              unsigned{song.trackCount}, unsigned{song.ticksPerQuarter}, unsigned{song.smpteFps},
              unsigned{song.ticksPerFrame});
  std::printf("events %u\n", song.eventCount);
  for (std::uint32_t i = 0; i < song.eventCount; ++i) print_event(song.events[i]);
  std::fflush(stdout);
  if (result == 0) {
    sonvel_tool::warn_about_archive(sonvel, options, line);
    return tools::kExitSuccess;
  }
  for (const std::string& reason : sonvel_tool::load_failure(sonvel, options, result)) {
    line.failure(reason);
  }
  return tools::kExitFailure;
}

const tools::CommandRegistration kDump("sonvel",
                                       {"dump", kUsage,
                                        "load a song and print its header and events", run_dump});

}  // namespace
