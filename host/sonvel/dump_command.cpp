#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "dump FILE [--archive LOCATOR]";

void print_help() {
  std::printf(
      "sonvel %s\n"
      "  Loads FILE as song 0 on a fresh SONVEL instance, exactly as the plug-in's load\n"
      "  call does, and prints the result, the header fields and the finished song:\n"
      "    result <code>\n"
      "    header format=<f> tracks=<n> ppq=<ticks> fps=<fps> tpf=<ticks>\n"
      "    events <count>\n"
      "  then one line per event, <delta> being the ticks since the previous event:\n"
      "    <delta> short <status> <data1> <data2>\n"
      "    <delta> sysex <length> <bytes...>\n"
      "    <delta> tempo <bpm>\n"
      "    <delta> volume <channel> <value>\n"
      "    <delta> pan <channel> <value>\n"
      "  --archive LOCATOR  the packed archive, as \"path,offset\"; FILE is then looked\n"
      "                     up in it first, and read from disk when it is not there.\n",
      kUsage);
}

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
  const char* file = nullptr;
  std::string locator;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      print_help();
      return 0;
    }
    if (arg == "--archive") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sonvel dump: --archive needs a LOCATOR (path,offset)\n");
        return 2;
      }
      locator = argv[++i];
    } else if (file == nullptr) {
      file = argv[i];
    } else {
      std::fprintf(stderr, "sonvel dump: unexpected argument '%s' (usage: sonvel %s)\n", argv[i],
                   kUsage);
      return 2;
    }
  }
  if (file == nullptr) {
    std::fprintf(stderr, "sonvel dump: missing FILE (usage: sonvel %s)\n", kUsage);
    return 2;
  }

  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  // The loader may cut the locator at its comma, so it gets a text of its own.
  std::vector<char> writableLocator(locator.begin(), locator.end());
  writableLocator.push_back('\0');
  const std::int32_t result = sonvel.load(file, 0, writableLocator.data());

  const midi::SongRecord& song = sonvel.songs()[sonvel.songs().size() - 1];
  std::printf("result %d\n", result);
  std::printf("header format=%u tracks=%u ppq=%u fps=%u tpf=%u\n", unsigned{song.format},
              unsigned{song.trackCount}, unsigned{song.ticksPerQuarter}, unsigned{song.smpteFps},
              unsigned{song.ticksPerFrame});
  std::printf("events %u\n", song.eventCount);
  for (std::uint32_t i = 0; i < song.eventCount; ++i) print_event(song.events[i]);
  return 0;
}

const tools::CommandRegistration kDump("sonvel",
                                       {"dump", kUsage,
                                        "load a song and print its header and events", run_dump});

}  // namespace
