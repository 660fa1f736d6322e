// `pelvar play` lets go of the sound device and its primary buffer however it
// ends; under LeakSanitizer a path that forgets them fails.

#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class ReleaseOnExit : public ToolTest {};

// A mono 8-bit 8000 Hz sound of 16 samples.
Bytes tiny_wave() {
  Bytes bytes = {'R', 'I', 'F', 'F', 52, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F,
                 0,   0,   1,   0,   8,  0, 'd', 'a', 't', 'a',  16,   0,   0,   0};
  bytes.resize(bytes.size() + 16, 0x80);
  return bytes;
}

TEST_F(ReleaseOnExit, PelvarPlayReleasesTheDeviceWhenALoadFails) {
  write("good.wav", tiny_wave());
  write_text("junk.wav", "nope");
  const std::vector<std::vector<std::string>> runs = {
      {"junk.wav"},
      {"missing.wav"},
      {"good.wav", "junk.wav"},
  };
  for (std::vector<std::string> files : runs) {
    std::vector<std::string> argv = {PELVAR_TOOL, "play", "--out", "null"};
    argv.insert(argv.end(), files.begin(), files.end());
    const Outcome done = tool(argv);
    EXPECT_EQ(done.status, 1) << files.back() << ": " << done.err;
    EXPECT_EQ(done.err.find("LeakSanitizer"), std::string::npos)
        << files.back() << ": " << done.err;
  }
}

}  // namespace
}  // namespace tools_test
