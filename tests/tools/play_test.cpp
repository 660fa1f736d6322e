// sonvel play and pelvar play on the real clock: what they send and how they
// end. Nothing here depends on how fast the machine is: each run ends on a
// limit, a Ctrl-C sent once it has begun, or the song's end.

#include <algorithm>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class Play : public ToolTest {};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

const char* const kGsReset = "sysex f0 41 10 42 12 40 00 7f 00 41 f7";

TEST_F(Play, CtrlCStopsTheSongWithTheFullResetAndExits130) {
  write("endless.mid", endless_song());
  RunLimits limits;
  limits.interruptAfter = "short 90 3c 40";
  const Outcome done = tool({SONVEL_TOOL, "play", "endless.mid", "--out=log"}, {}, limits);
  EXPECT_EQ(done.status, 130) << done.err;
  EXPECT_NE(done.err.find("sonvel: play: interrupted after "), std::string::npos) << done.err;
  // Play's reset, then Stop's: every controller and sound off, and the GM,
  // XG and GS resets, after the note.
  EXPECT_EQ(count_of(done.out, " reset\n"), 2u) << done.out;
  EXPECT_EQ(count_of(done.out, kGsReset), 2u) << done.out;
  EXPECT_LT(done.out.find("short 90 3c 40"), done.out.rfind(kGsReset));
  EXPECT_NE(done.out.find("short bf 78 00", done.out.find("short 90 3c 40")), std::string::npos);
}

TEST_F(Play, AStartPositionSendsTheStateBeforeItAndTheNotesFromIt) {
  // Program 5 and C4 at once, D4 1.16 s later, E4 half a second after it.
  write("song.mid",
        smf(0, 96, {track({0x00, 0xC0, 0x04, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00,
                           0x81, 0x00, 0x90, 0x3E, 0x64, 0x60, 0x80, 0x3E, 0x00, 0x00, 0x90,
                           0x40, 0x64, 0x60, 0x80, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00})}));
  const Outcome done = tool({SONVEL_TOOL, "play", "song.mid", "--out", "log", "--start=0.9"});
  EXPECT_EQ(done.status, 0) << done.err;
  const std::size_t program = done.out.find("short c0 04 00\n");
  const std::size_t d4 = done.out.find("short 90 3e 64");
  ASSERT_NE(program, std::string::npos) << done.out;
  ASSERT_NE(d4, std::string::npos) << done.out;
  EXPECT_LT(program, d4);
  EXPECT_EQ(done.out.find("short 90 3c 64"), std::string::npos) << "a note before the start";
  EXPECT_NE(done.out.find("short 90 40 64", d4), std::string::npos);

  const Outcome past = tool({SONVEL_TOOL, "play", "song.mid", "--out=null", "--start=9"});
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.err, "sonvel: play: --start 0:09.0 is past the song's last event\n");
}

TEST_F(Play, ATimeLimitStopsBothPlayersWithStatusZero) {
  write("endless.mid", endless_song());
  write("loop.wav", tiny_wave());
  const Outcome song = tool({SONVEL_TOOL, "play", "-q", "endless.mid", "--out=log", "-s", "0.2"});
  EXPECT_EQ(song.status, 0) << song.err;
  EXPECT_EQ(count_of(song.out, kGsReset), 2u);
  const Outcome sound =
      tool({PELVAR_TOOL, "play", "loop.wav", "--loop", "--out=null", "-s", "0.2"});
  EXPECT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(sound.out, "slot 0: loop.wav (60 bytes)\n");
  EXPECT_NE(sound.err.find("pelvar: play: stopped: time limit reached\n"), std::string::npos)
      << sound.err;
}

TEST_F(Play, CtrlCStopsPelvarPlayWith130AndReleasesItsDevice) {
  write("loop.wav", tiny_wave());
  RunLimits limits;
  limits.interruptAfter = "slot 0:";
  const Outcome done = tool({PELVAR_TOOL, "play", "loop.wav", "--loop", "--out=null"}, {}, limits);
  EXPECT_EQ(done.status, 130) << done.err;
  EXPECT_NE(done.err.find("pelvar: play: stopped: interrupted\n"), std::string::npos) << done.err;
  EXPECT_EQ(done.err.find("LeakSanitizer"), std::string::npos) << done.err;
}

}  // namespace
}  // namespace tools_test
