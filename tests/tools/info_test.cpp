// sonvel info and pelvar info on small files: what they tell, line by line.

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class Info : public ToolTest {};

TEST_F(Info, SonvelTellsFormatDivisionLengthTempoAndChannels) {
  write("two.mid", two_note_song());
  // SMPTE 25 fps, 40 ticks a frame: 1000 ticks a second, whatever the tempo.
  write("smpte.mid",
        smf(0, 0xE728, {track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x91, 0x40,
                               0x50, 0x83, 0x60, 0x81, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00})}));
  struct Case {
    const char* file;
    const char* out;
  };
  // Times run from the Play call, whose device reset takes 125 ms.
  const Case cases[] = {
      {"two.mid",
       "file      two.mid, from disk\n"
       "format    1, 2 tracks\n"
       "division  96 ticks a quarter note\n"
       "events    5 after the merge, meta events dropped; 192 ticks\n"
       "notes     2\n"
       "length    0:01.1 (1125 ms from the Play call to the last event)\n"
       "tempo     120.000 bpm, the player's own: the song sets no tempo above 0\n"
       "channel   1: 1 note, program 5\n"
       "channel   10: 1 note\n"},
      {"smpte.mid",
       "file      smpte.mid, from disk\n"
       "format    0, 1 track\n"
       "division  SMPTE, 25 frames a second, 40 ticks a frame\n"
       "events    3 after the merge, meta events dropped; 480 ticks\n"
       "notes     1\n"
       "length    0:00.6 (605 ms from the Play call to the last event)\n"
       "tempo     0:00.1 120.000 bpm\n"
       "          (tempo records do not apply to SMPTE time)\n"
       "channel   2: 1 note\n"},
  };
  for (const Case& c : cases) {
    const Outcome done = tool({SONVEL_TOOL, "info", c.file});
    EXPECT_EQ(done.status, 0) << c.file << ": " << done.err;
    EXPECT_EQ(done.out, c.out);
  }
  // A tempo of 0 is dropped by the loader: the song plays at the player's own.
  write("zero_tempo.mid", smf(0, 96,
                              {track({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x3C,
                                      0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})}));
  const Outcome zero = tool({SONVEL_TOOL, "info", "zero_tempo.mid"});
  EXPECT_NE(zero.out.find("tempo     120.000 bpm, the player's own: the song sets no tempo above "
                          "0\n"),
            std::string::npos)
      << zero.out;
  // A rest no clock reaches the end of in a day.
  write("endless.mid", endless_song());
  const Outcome endless = tool({SONVEL_TOOL, "info", "endless.mid"});
  EXPECT_EQ(endless.status, 0) << endless.err;
  EXPECT_NE(endless.out.find("length    more than a day: its waits run on past 24 hours\n"),
            std::string::npos)
      << endless.out;
}

TEST_F(Info, PelvarTellsChunksFormatLengthAndWhyItIsRefused) {
  Bytes listed = tiny_wave();
  // A LIST chunk of 3 bytes and its pad byte before the data chunk.
  const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  listed.insert(listed.begin() + 36, list.begin(), list.end());
  listed[4] = static_cast<std::uint8_t>(listed[4] + list.size());
  write("listed.wav", listed);
  const Outcome done = tool({PELVAR_TOOL, "info", "listed.wav"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out,
            "file    listed.wav, from disk\n"
            "bytes   72\n"
            "riff    64 bytes\n"
            "chunk   'fmt ' at 12, 16 bytes\n"
            "chunk   'LIST' at 36, 3 bytes\n"
            "chunk   'data' at 48, 16 bytes\n"
            "format  8-bit unsigned PCM, mono, 8000 Hz\n"
            "length  0.002 s (16 frames of 1 byte)\n"
            "loads   a buffer of 16 bytes\n");

  // Stereo 16-bit at 22050 Hz, its data cut short by the file's end.
  Bytes cut = wave(2, 22050, 16, 100);
  cut.resize(cut.size() - 40);
  write("cut.wav", cut);
  const Outcome shortened = tool({PELVAR_TOOL, "info", "cut.wav"});
  EXPECT_EQ(shortened.status, 0) << shortened.err;
  EXPECT_NE(shortened.out.find("chunk   'data' at 36, 400 bytes (the file holds 360)\n"
                               "format  16-bit signed PCM, stereo, 22050 Hz\n"
                               "length  0.004 s (90 frames of 4 bytes)\n"),
            std::string::npos)
      << shortened.out;

  write("deep.wav", wave(1, 8000, 24, 4));
  const Outcome refused = tool({PELVAR_TOOL, "info", "deep.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("format  24-bit signed PCM, mono, 8000 Hz\n"), std::string::npos);
  EXPECT_EQ(refused.out.find("loads"), std::string::npos);
  EXPECT_EQ(refused.err,
            "pelvar: info: cannot load 'deep.wav' from disk: the device takes no 24-bit signed "
            "PCM, mono, 8000 Hz (8 or 16 bits, mono or stereo, 100 to 200000 Hz, whole frames)\n");
}

}  // namespace
}  // namespace tools_test
