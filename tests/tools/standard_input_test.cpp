// "-" reads standard input wherever a tool reads a file: the command prints
// what it prints for the file itself, and says "standard input" where it
// would name the file's origin.

#include <string>
#include <vector>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class StandardInput : public ToolTest {};

// Built from the iterator range, so the zero bytes inside a song or wave stay in the string
// instead of ending it.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs each command twice, once naming the file and once with "-" in its place and the same bytes
// on standard input, then compares the two outputs. A "-" already in a render row is there in both
// runs and isn't the input under test.
TEST_F(StandardInput, EveryReadingCommandTakesDashForTheFile) {
  write("song.mid", two_note_song());
  write("sound.wav", wave(1, 8000, 16, 4000, 0x10));
  struct Case {
    std::vector<std::string> fromFile;  // "-" in place of the file gives the same stdout
    // Index into fromFile, where 0 is the tool and 1 its command. It must be at least 1, because
    // the loop also looks at the argument before it.
    std::size_t fileArgument;
    std::string input;
    // Left empty, the whole stdout must match. Otherwise the first line must be this text and only
    // the rest is compared.
    std::string firstLineFromStandardInput;  // when the first line names the origin
  };
  const std::string song = text_of(two_note_song());
  const std::string sound = text_of(wave(1, 8000, 16, 4000, 0x10));
  const Case cases[] = {
      {{SONVEL_TOOL, "dump", "song.mid"}, 2, song, ""},
      {{SONVEL_TOOL, "log", "song.mid", "--seconds=2"}, 2, song, ""},
      {{SONVEL_TOOL, "info", "song.mid"}, 2, song, "file      -, from standard input"},
      {{SONVEL_TOOL, "info", "song.mid", "-a", "none.dpmx"},
       2,
       song,
       "file      -, from standard input"},
      {{SONVEL_TOOL, "render", "song.mid", "-", "-s", "1", "-r", "8000", "-q"}, 2, song, ""},
      {{PELVAR_TOOL, "load", "sound.wav"}, 2, sound, ""},
      {{PELVAR_TOOL, "info", "sound.wav"}, 2, sound, "file    -, from standard input"},
      {{PELVAR_TOOL, "render", "sound.wav", "-", "-q"}, 2, sound, ""},
      {{PELVAR_TOOL, "render", "sound.wav", "sound.wav", "-", "-q"}, 3, sound, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fromInput = c.fromFile;
    fromInput[c.fileArgument] = "-";
    // A second "-" in the same command reads the same copy.
    if (c.fromFile[c.fileArgument - 1] == c.fromFile[c.fileArgument]) {
      fromInput[c.fileArgument - 1] = "-";
    }
    std::string shown;
    for (const std::string& arg : fromInput) shown += " " + arg;
    const Outcome file = tool(c.fromFile);
    const Outcome input = tool(fromInput, c.input);
    ASSERT_EQ(file.status, 0) << shown << "\n" << file.err;
    EXPECT_EQ(input.status, 0) << shown << "\n" << input.err;
    // Without this, two runs that print nothing would compare equal and pass.
    ASSERT_FALSE(file.out.empty()) << shown;
    if (c.firstLineFromStandardInput.empty()) {
      EXPECT_EQ(input.out, file.out) << shown;
    } else {
      const std::size_t line = file.out.find('\n');
      EXPECT_EQ(input.out.substr(0, input.out.find('\n')), c.firstLineFromStandardInput) << shown;
      // Both tails start at the newline itself, so the line break is compared along with all that
      // follows it.
      EXPECT_EQ(input.out.substr(input.out.find('\n')), file.out.substr(line)) << shown;
    }
  }
}

// The inputs are too short or of the wrong kind: "not a song" is 10 bytes, the count the message
// gives. A failed pelvar load still prints its result and slot on stdout while exiting with 1.
TEST_F(StandardInput, AFailedLoadSaysItCameFromStandardInput) {
  const Outcome dump = tool({SONVEL_TOOL, "dump", "-"}, "not a song");
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.err,
            "sonvel: dump: cannot load '-' from standard input: not a Standard MIDI File: 10 "
            "bytes, fewer than its 14-byte header\n");
  const Outcome load = tool({PELVAR_TOOL, "load", "-"}, "nope");
  EXPECT_EQ(load.status, 1);
  EXPECT_EQ(load.err, "pelvar: load: cannot load '-' from standard input: not a RIFF WAVE file\n");
  EXPECT_EQ(load.out, "result -4\nslot empty\n");
}

}  // namespace
}  // namespace tools_test
