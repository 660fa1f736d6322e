// The Windows tools are 32-bit programs: a song whose events need more memory
// than such a process holds ends the command with one line and exit 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wine_process.hpp"

namespace {

// 16 tracks of 4 MB, each a run of notes under running status: about 22
// million events, far more than 2 GB of records.
std::string huge_song() {
  constexpr std::uint32_t kTracks = 16;
  constexpr std::uint32_t kTrackBytes = 4u << 20;
  const auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  std::string track = std::string("\x00\x90\x3C\x64", 4);
  for (std::uint32_t i = 0; track.size() + 3 + 4 <= kTrackBytes; ++i) {
    track += {'\x0A', '\x3C', static_cast<char>(i % 2 == 0 ? 0x64 : 0)};
  }
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string song = "MThd" + be32(6) + std::string("\x00\x01\x00\x10\x01\xE0", 6);
  for (std::uint32_t t = 0; t < kTracks; ++t)
    song += "MTrk" + be32(static_cast<std::uint32_t>(track.size())) + track;
  return song;
}

TEST(ToolsOnWindows, ASongTooLargeForTheProcessEndsInOneLine) {
  const std::string path = std::string(E2E_SCRATCH_DIR) + "/huge.mid";
  wine_test::write_file(path, huge_song());
  const wine_test::Finished info = wine_test::run_with_errors(
      {wine_test::windows_path(SONVEL_TOOL), "info", wine_test::windows_path(path)});
  EXPECT_EQ(info.exitCode, 1) << info.output;
  // Standard error is in text mode: its line ends in CR LF.
  EXPECT_EQ(info.output, "sonvel: info: out of memory\r\n");
}

}  // namespace
