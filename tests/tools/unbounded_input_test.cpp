// Inputs that are no regular file, or far larger than their use: every tool
// refuses them by what it can see before it reads.

#include <fcntl.h>
#include <unistd.h>

#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class UnboundedInput : public ToolTest {};

// Far below what reading a whole /dev/zero or a 2.2 GB file takes.
const RunLimits kSmallMemory{60, 512ull << 20, {}};

TEST_F(UnboundedInput, PlughostRefusesAScriptThatIsNoRegularFile) {
  std::filesystem::create_directory(dir_ / "scripts");
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"scripts", "plughost: cannot read scripts: Is a directory\n"},
      {"/dev/zero", "plughost: cannot read /dev/zero: not a regular file\n"},
  };
  for (const Case& c : cases) {
    const Outcome done = tool({PLUGHOST_TOOL, "--check", c.script}, {}, kSmallMemory);
    EXPECT_EQ(done.status, 1) << c.script;
    EXPECT_EQ(done.err, c.message) << c.script;
    EXPECT_EQ(done.out, "") << c.script;
  }
}

TEST_F(UnboundedInput, PlughostCapsTheScriptItReads) {
  // A script of nothing but comment lines, just over the cap.
  const std::string line(1023, '#');
  std::string big;
  while (big.size() <= (8u << 20)) big += line + "\n";
  write_text("big.script", big);
  const std::string message = "plughost: cannot read big.script: a script holds at most 8 MiB\n";
  const Outcome fromFile = tool({PLUGHOST_TOOL, "--check", "big.script"}, {}, kSmallMemory);
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.err, message);
  const Outcome fromInput = tool({PLUGHOST_TOOL, "--check", "-"}, big, kSmallMemory);
  EXPECT_EQ(fromInput.status, 1);
  EXPECT_EQ(fromInput.err, "plughost: cannot read -: a script holds at most 8 MiB\n");
  // Just under the cap is a script.
  big.resize((8u << 20) - 2);
  write_text("fits.script", big + "\n");
  EXPECT_EQ(tool({PLUGHOST_TOOL, "--check", "fits.script"}).status, 0);
}

TEST_F(UnboundedInput, DpmxPackRefusesWhatIsNoRegularFileOrTooLargeBeforeReading) {
  write_text("small.wav", "RIFF");
  // Sparse: 2.2 GB of size, no disk taken.
  {
    const int fd = ::open(path("huge.mid").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2200ll * 1000 * 1000), 0);
    close(fd);
  }
  std::filesystem::create_directory(dir_ / "folder");
  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/zero", "dpmx: pack: '/dev/zero' is not a regular file\n"},
      {"folder", "dpmx: pack: 'folder' is not a regular file\n"},
      {"huge.mid", "dpmx: pack: archive of 2200000084 bytes is too large for 32-bit offsets\n"},
  };
  for (const Case& c : cases) {
    const Outcome done =
        tool({DPMX_TOOL, "pack", "out.dpmx", "small.wav", c.file}, {}, kSmallMemory);
    EXPECT_EQ(done.status, 1) << c.file;
    EXPECT_EQ(done.err, c.message) << c.file;
    EXPECT_FALSE(exists("out.dpmx")) << c.file;
  }
}

}  // namespace
}  // namespace tools_test
