// `pelvar play` lets go of the sound device and its primary buffer however it
// ends; under LeakSanitizer a path that forgets them fails.

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class ReleaseOnExit : public ToolTest {};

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
