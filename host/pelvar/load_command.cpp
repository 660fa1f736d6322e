// `pelvar load FILE [--archive LOCATOR]`: one load on a fresh instance over the
// simulated sound device, and what the slot then holds.

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim_platform.hpp"
#include "platform/sound_rules.hpp"
#include "sound/pelvar_instance.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr std::string_view kUsage = "load FILE [--archive LOCATOR]";

void print_help() {
  std::printf(
      "usage: pelvar %.*s\n\n"
      "Initialises a fresh plug-in instance on the simulated sound device (rate and\n"
      "channels 0, the archive LOCATOR \"path,offset\" or none), loads FILE into slot 0\n"
      "and prints:\n"
      "  result <the load's result>\n"
      "  slot <used|empty>\n"
      "and, when a buffer was made:\n"
      "  buffer bytes=<size> flags=<flags in hex>\n"
      "  format <the first 16 bytes of its format, hex>\n"
      "  crc32 <CRC-32 of its contents>\n",
      static_cast<int>(kUsage.size()), kUsage.data());
}

int usage_error(const char* message) {
  std::fprintf(stderr, "pelvar load: %s\nusage: pelvar %.*s\n", message,
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

int run_load(int argc, char** argv) {
  const char* file = nullptr;
  const char* locatorText = "";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      print_help();
      return 0;
    }
    if (argument == "--archive") {
      if (i + 1 >= argc) return usage_error("--archive needs a LOCATOR (\"path,offset\")");
      locatorText = argv[++i];
    } else if (argument.starts_with("--")) {
      const std::string message = "unknown option '" + std::string(argument) + "'";
      return usage_error(message.c_str());
    } else if (file == nullptr) {
      file = argv[i];
    } else {
      return usage_error("only one FILE can be loaded");
    }
  }
  if (file == nullptr) return usage_error("missing FILE, the WAVE file to load");

  platform::sim::SimPlatform platform;
  sound::Pelvar pelvar(platform.services());
  // The plug-in may write into the locator, as into the host's own text.
  std::vector<char> locator(locatorText, locatorText + std::strlen(locatorText) + 1);
  std::uint8_t window[64] = {};
  pelvar.ds_init(window, 0, 0, locator.data());
  const std::int32_t result = pelvar.ds_load(file, 0);
  const bool used = pelvar.state().slotInUse[0] != 0;
  std::printf("result %d\nslot %s\n", result, used ? "used" : "empty");
  if (!used) return 0;
  const auto view = platform.view(pelvar.state().slotBuffer[0]);
  if (!view) return 0;
  std::printf("buffer bytes=%u flags=0x%x\nformat ", view->bytes, view->flags);
  const auto* format = reinterpret_cast<const unsigned char*>(&view->format);
  for (std::size_t i = 0; i < platform::kPcmFormatBytes; ++i) std::printf("%02x", format[i]);
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), view->contents.data(), static_cast<uInt>(view->contents.size()));
  std::printf("\ncrc32 %08lx\n", crc);
  return 0;
}

const tools::CommandRegistration kLoad(
    "pelvar", {"load", kUsage,
               "load a WAVE file into slot 0 on the simulated device and describe it", run_load});

}  // namespace
