// The pieces of `sonvel` that are not a command: the keys it reads, the song
// it plays from a start position, and the units the tools share.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/sim_platform.hpp"
#include "sonvel/song_start.hpp"
#include "sonvel/terminal_keys.hpp"
#include "tests/tools/fixtures.hpp"
#include "tools/levels.hpp"

namespace tools_test {
namespace {

using sonvel_tool::Key;

TEST(TerminalKeys, DecodesKeysAndArrowsAndKeepsACutEscape) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
    std::string rest;
  };
  const Case cases[] = {
      {" +=-_qQx",
       {Key::PauseResume, Key::TempoUp, Key::TempoUp, Key::TempoDown, Key::TempoDown, Key::Quit,
        Key::Quit},
       ""},
      {"nNpP", {Key::Next, Key::Next, Key::Previous, Key::Previous}, ""},
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {Key::VolumeUp, Key::VolumeDown, Key::PanRight, Key::PanLeft},
       ""},
      {"\x1bOA", {Key::VolumeUp}, ""},
      {"+\x1b[", {Key::TempoUp}, "\x1b["},
      {"\x1b", {}, "\x1b"},
      {"\x1b[Z ", {Key::PauseResume}, ""},
  };
  for (const Case& c : cases) {
    std::string rest = "stale";
    EXPECT_EQ(sonvel_tool::decode_keys(c.bytes, &rest), c.keys) << c.bytes;
    EXPECT_EQ(rest, c.rest) << c.bytes;
  }
}

TEST(Levels, DecibelsAndPercentBecomeWhatEachPluginTakes) {
  struct Case {
    double decibels;
    std::int32_t sonvel;
    std::int32_t pelvar;
  };
  // SONVEL: 128·10^(dB/40); PELVAR: 1 dB a step below 100.
  const Case volumes[] = {{0, 128, 100}, {-6, 91, 94}, {-20, 40, 80}, {-40, 13, 60}, {-100, 0, 0}};
  for (const Case& c : volumes) {
    EXPECT_EQ(tools::sonvel_master_volume(c.decibels), c.sonvel) << c.decibels;
    EXPECT_EQ(tools::pelvar_volume(c.decibels), c.pelvar) << c.decibels;
  }
  const Case pans[] = {
      {-100, -127, -10000}, {-50, -64, -5000}, {0, 0, 0}, {25, 32, 2500}, {100, 127, 10000}};
  for (const Case& c : pans) {
    EXPECT_EQ(tools::sonvel_master_pan(c.decibels), c.sonvel) << c.decibels;
    EXPECT_EQ(tools::pelvar_pan(c.decibels), c.pelvar) << c.decibels;
  }
}

class SongStart : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = (std::filesystem::temp_directory_path() /
             ("song_start_" + std::to_string(::getpid()) + ".mid"))
                .string();
    // Program 5, controller 7 = 90, note C4 on and off, tempo 150, pitch bend,
    // note D4 on and off; a quarter (96 ticks) between the notes.
    const Bytes song = smf(
        0, 96, {track({0x00, 0xC0, 0x04, 0x00, 0xB0, 0x07, 0x5A, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x80,
                       0x3C, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80, 0x10, 0xE0, 0x00, 0x50,
                       0x20, 0x90, 0x3E, 0x64, 0x60, 0x80, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()),
               static_cast<std::streamsize>(song.size()));
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::string file_;
};

TEST_F(SongStart, KeepsTheStateBeforeTheStartAndPlaysOnFromIt) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  char locator[] = "";
  ASSERT_EQ(sonvel.load(file_.c_str(), 1, locator), 0);
  // Records: program, volume, C4 on, C4 off, tempo, bend, D4 on, D4 off.
  const midi::SongRecord& song = *sonvel.songs().find_song(1);
  ASSERT_EQ(song.eventCount, 8u);
  ASSERT_TRUE(sonvel_tool::add_song_from(sonvel, 1, 6, 2));
  EXPECT_FALSE(sonvel_tool::add_song_from(sonvel, 7, 0, 3));
  const midi::SongRecord& started = *sonvel.songs().find_song(2);
  struct Expected {
    std::uint32_t ticks;
    std::uint8_t kind;
    std::uint32_t message;
  };
  const Expected expected[] = {
      {0, midi::ShortMessage, 0x04C0},    // program
      {0, midi::ChannelVolume, 0},        // controller 7
      {0, midi::Tempo, 0},                // the tempo record
      {0, midi::ShortMessage, 0x5000E0},  // pitch bend
      {0, midi::ShortMessage, 0x643E90},  // D4 on, at once
      {96, midi::ShortMessage, 0x3E80},   // D4 off a quarter later
  };
  ASSERT_EQ(started.eventCount, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(started.events[i].ticks, expected[i].ticks) << i;
    EXPECT_EQ(started.events[i].kind, expected[i].kind) << i;
    if (expected[i].kind == midi::ShortMessage) {
      EXPECT_EQ(started.events[i].message, expected[i].message) << i;
    }
  }
  EXPECT_EQ(started.events[1].volume.value, 90);
  EXPECT_DOUBLE_EQ(started.events[2].bpm, 150.0);
  EXPECT_EQ(started.ticksPerQuarter, 96);
  // The song as loaded is still there, whole.
  EXPECT_EQ(sonvel.songs().find_song(1)->eventCount, 8u);
  sonvel.exit();
}

}  // namespace
}  // namespace tools_test
