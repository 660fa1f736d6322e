// demo_pack OUTDIR: composes the demo song, synthesizes its sound effects and
// packs them as the host packs a script's data: an archive appended to a file
// (OUTDIR/demo.bin, a header of its own and then the archive). The archive
// locator goes to OUTDIR/demo.locator. The locator names the file relative to
// OUTDIR, since a locator's path has room for 63 characters only; the host is
// run from OUTDIR.

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#include "demo/demo_effects.hpp"
#include "demo/demo_song.hpp"

namespace {

std::vector<unsigned char> carrier_header() {
  std::string text =
      "plughost demo data\n"
      "An archive of one song and three sound effects follows this header.\n";
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.resize(512, 0);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: demo_pack OUTDIR\n\nComposes the demo's song and synthesizes its sound effects, "
        "packs them and\nappends the archive to OUTDIR/demo.bin; the locator goes to "
        "OUTDIR/demo.locator.\n");
    return 0;
  }
  // A word that starts with '-' is an option nobody meant as a folder.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "demo_pack: usage: demo_pack OUTDIR\n");
    return 2;
  }
  try {
    const std::string dir = argv[1];
    std::vector<archive::PackEntry> entries;
    std::vector<std::uint8_t> song = demo::compose_demo_song();
    entries.push_back({"song.mid", {song.begin(), song.end()}});
    for (const demo::SoundEffect& effect : demo::synthesize_demo_effects()) {
      entries.push_back({effect.name, {effect.wave.begin(), effect.wave.end()}});
    }
    const std::string carrier = dir + "/demo.bin";
    archive::write_file(carrier, carrier_header());
    std::string locator = archive::append_archive(carrier, archive::build_archive(entries));
    std::string offset = locator.substr(locator.rfind(',') + 1);
    locator = archive::make_locator("demo.bin", std::stoll(offset));
    std::ofstream(dir + "/demo.locator") << locator << '\n';
    std::printf("demo_pack: %s holds %zu entries, locator %s\n", carrier.c_str(), entries.size(),
                locator.c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "demo_pack: %s\n", error.what());
    return 1;
  }
}
