// The Windows tools are 32-bit programs: a song whose events need more memory
// than such a process holds ends the command with one line and exit 1.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wine_process.hpp"

namespace {

// 16 tracks of just under 16 MB, each a run of two-byte program changes
// under running status: about 134 million events, whose records need far
// more than the 2 GB such a process holds, while the file itself is read.
std::string huge_song() {
  constexpr std::uint32_t kTracks = 16;
  constexpr std::uint32_t kTrackBytes = (1u << 24) - 16;
  const auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  std::string track = std::string("\x00\xC0\x05", 3);
  track.reserve(kTrackBytes);
  while (track.size() + 2 <= kTrackBytes) track += std::string("\x0A\x06", 2);
  std::string song = "MThd" + be32(6) + std::string("\x00\x01\x00\x10\x01\xE0", 6);
  song.reserve(14 + kTracks * (8 + track.size()));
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
  const std::string expected =
      "sonvel: info: cannot load '" + wine_test::windows_path(path) + "' from disk: its " +
      std::to_string(16 * (((1u << 24) - 16 - 3) / 2 + 1)) + " events do not fit in memory\r\n";
  EXPECT_EQ(info.output, expected);
}

}  // namespace
