/*
 * Runs the program named by PELVAR_TOOL through a shell and compares its exit status and printed
 * text with fixed expectations. Each test puts its input in the fixture's scratch folder, passes
 * the path on the command line and reads the output back through a pipe. Where PELVAR_TOOL is not
 * defined, the helpers and tests are compiled out.
 */
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "archive/archive_writer.hpp"
#include "tests/archive/fifo_guard.hpp"
#include "tests/sound/sound_fixture.hpp"

namespace sound::test {
namespace {

#ifdef PELVAR_TOOL
struct ToolRun {
  int status;
  std::string output;
};

ToolRun run(const std::string& arguments) {
  // A load that hangs is cut off, and its missing output fails the test.
  const std::string command =
      "timeout 20 " + std::string(PELVAR_TOOL) + " load " + arguments + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  // Kept if the pipe cannot be opened: -1 is a value no exit status can equal.
  ToolRun result{-1, {}};
  if (pipe == nullptr) return result;
  char chunkBytes[256];
  std::size_t got = 0;
  while ((got = std::fread(chunkBytes, 1, sizeof chunkBytes, pipe)) > 0) {
    result.output.append(chunkBytes, got);
  }
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Mono 8-bit at 8000 Hz around the nine bytes "123456789", whose CRC-32 is the
// well-known check value cbf43926. 54 bytes in all.
Bytes check_wave() {
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  return riff({chunk("fmt ", pcm_format(1, 8000, 8)), chunk("data", digits)});
}

// The format line is the 16-byte body in little-endian hex: 401f0000 is 0x1f40, or 8000.
const char* const kDescribed =
    "result -54\n"
    "slot used\n"
    "buffer bytes=9 flags=0x80e0\n"
    "format 01000100401f0000401f000001000800\n"
    "crc32 cbf43926\n";

class LoadTool : public SoundTest {};

TEST_F(LoadTool, DescribesAFileOnDisk) {
  ASSERT_EQ(check_wave().size(), 54u);
  const ToolRun done = run(write("check.wav", check_wave()));
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.output, kDescribed);
}

TEST_F(LoadTool, DescribesAFileInAnArchive) {
  const std::string host = write("host.bin", sized(5));
  const std::string locator =
      archive::append_archive(host, archive::build_archive({{"check.wav", check_wave()}}));
  // Asked for in capitals though packed in small letters, so the lookup must not depend on case.
  const ToolRun done = run("CHECK.WAV --archive " + locator);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.output, kDescribed);
}

TEST_F(LoadTool, EmptySlotAndUsage) {
  const std::string junk = write("junk.wav", {'n', 'o', 'p', 'e'});
  // Unusable content still reports the negated file size, 4 bytes here; 0 means that nothing was
  // read.
  EXPECT_EQ(run(junk).output, "result -4\nslot empty\n");
  EXPECT_EQ(run(path("missing.wav")).output, "result 0\nslot empty\n");
  fifo_guard::Fifo fifo(path("pipe.wav"));
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(run(fifo.path()).output, "result 0\nslot empty\n");
  const ToolRun missing = run("");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, "");
  const ToolRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("load FILE [--archive LOCATOR]"), std::string::npos);
  EXPECT_EQ(run(junk + " --archive").status, 2);
}
#endif

}  // namespace
}  // namespace sound::test
