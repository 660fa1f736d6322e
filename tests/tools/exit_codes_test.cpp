// Every tool on missing, bad and good input: its exit status (0 done, 1 a
// file or archive it could not use, 2 a bad command line), what it says on
// stderr, that stdout keeps its lines when a load fails, and that a command
// that failed made nothing. One named row a case, so a failure names its row.

#include <string>
#include <vector>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

// Runs real command lines of four tools and holds what comes back against a table row. A Case
// carries the arguments and the expected results. Before each row the ExitCodes fixture writes the
// good and damaged inputs anew, and the single test body then runs the command and compares. Five
// tables feed that body, each under a prefix of its own. The rows rely on the names, sizes and
// places of the files SetUp leaves, so a change to one of those files has to be carried into the
// tables.
struct Case {
  const char* name;
  std::vector<std::string> argv;
  int status;
  std::string err;       // exactly
  std::string outStart;  // stdout begins with this ("" for any)
  // Needed beside outStart because an empty outStart accepts any output. Rows that demand silence
  // set this to true, and the others leave it out and get false.
  bool outEmpty = false;
};

// GoogleTest uses this to print the parameter of a failing row, and the checks below stream it
// too. A blank goes before every argument, so an empty one, as after -C in PlughostDirectoryEmpty,
// shows as two blanks in a row.
std::ostream& operator<<(std::ostream& out, const Case& c) {
  for (const std::string& arg : c.argv) out << " " << arg;
  return out;
}

// ToolTest already brings the GoogleTest base class, so only the parameter interface is added
// here. TestWithParam would bring in that base a second time.
class ExitCodes : public ToolTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    // The override hides the base version, which therefore has to be called by hand, and before
    // the first file is written.
    ToolTest::SetUp();
    // This song ends up both on disk and in the archive. A row can thus read it either way, and
    // ArchiveThatIsNone can fall back to the disk copy and still exit 0.
    write("good.mid", two_note_song());
    // The text also serves as a bad archive. Its first four bytes, 'not ', are the magic quoted in
    // the message that ArchiveThatIsNone expects, so rewording it breaks that row.
    write_text("bad.mid", "not a song at all");
    // The second track claims 100 bytes and holds 4.
    Bytes cut = smf(1, 96, {track({0x00, 0xFF, 0x2F, 0x00})});
    // Four bytes of tag, a big-endian length of 100, then the only 4 bytes of data: a delta time
    // of 0 and a note on. The CutTrack row expects both numbers, 100 declared and 4 held.
    const Bytes second = {'M', 'T', 'r', 'k', 0, 0, 0, 100, 0, 0x90, 0x3C, 0x40};
    cut.insert(cut.end(), second.begin(), second.end());
    // Bytes 10 and 11 of a MIDI file are the track count, high byte first. The image was built for
    // one track, so the count is raised to 2 to cover the chunk appended by hand; the expected
    // message speaks of track 2 of 2.
    cut[11] = 2;
    write("cut.mid", cut);
    // The second track goes on under the first one's running status, then a
    // text event claims 16 bytes and holds one.
    write("broken.mid", smf(1, 96,
                            {track({0x00, 0x90, 0x3C, 0x64}),
                             track({0x00, 0x3C, 0x00, 0x00, 0xFF, 0x01, 0x10, 0x41})}));
    // The sizes of the wave files matter to the kPelvar rows, whose expected results are those
    // sizes negated. This one has 44 header bytes and 16 samples of one byte, 60 in all, and its
    // rows expect -60.
    write("good.wav", tiny_wave());
    // Four bytes, hence the result -4 in LoadNotAWave.
    write_text("bad.wav", "nope");
    // A well-formed file that fails only for its sample width. A frame is 1 * 24 / 8 = 3 bytes, so
    // 4 frames make 12 bytes of data and 56 with the header, hence the result -56.
    write("deep.wav", wave(1, 8000, 24, 4));
    // The unknown word stands on the first line because the expected message names bad.script:1.
    write_text("bad.script", "jump 3\n");
    write_text("good.script", "call _timer@16\n");
    // Packing has to come before the rename below, while good.wav still has the name the archive
    // is to store.
    const Outcome packed = tool({DPMX_TOOL, "pack", "arc.dpmx", "good.mid", "good.wav"});
    // A fatal failure here leaves SetUp at once and GoogleTest skips the test body, so a broken
    // pack shows up as itself and not as a puzzling mismatch in some row.
    ASSERT_EQ(packed.status, 0) << packed.err;
    // From here on good.wav exists only inside arc.dpmx. LoadFromArchive can therefore succeed
    // only through the archive, and LoadMissingArchiveAndFile finds nothing on disk. The same
    // bytes stay loadable from disk as loose.wav.
    std::filesystem::rename(dir_ / "good.wav", dir_ / "loose.wav");
  }
};

// The checks are EXPECT and not ASSERT, so one run of a row reports a wrong status, a wrong
// message and wrong output together.
TEST_P(ExitCodes, StatusMessagesAndOutput) {
  const Case& c = GetParam();
  const Outcome done = tool(c.argv);
  EXPECT_EQ(done.status, c.status) << c << "\n" << done.err;
  // The whole text is compared, so a row with an empty err demands a silent stderr. A status of 0
  // does not imply that: ArchiveThatIsNone succeeds and still has to print its notice.
  EXPECT_EQ(done.err, c.err) << c;
  // With a start position of 0, rfind can match only at the very beginning and gives 0 or npos.
  // For outStart "result 0\n", an output of "result -7\n" gives npos and fails. An empty outStart
  // matches at 0 whatever was printed.
  EXPECT_EQ(done.out.rfind(c.outStart, 0), 0u) << c << "\n" << done.out;
  if (c.outEmpty) {
    EXPECT_EQ(done.out, "") << c;
  }
  // Nothing is made by a command that failed before it had anything to write.
  for (const char* name : {"out.wav", "out.xyz", "out.png", "out.gif"}) {
    // This runs for successful rows too, which holds because no row here is expected to write one
    // of these names. A row for a render that succeeds would need another file name or a condition
    // on this loop.
    EXPECT_FALSE(exists(name)) << name;
  }
}

const char* const S = SONVEL_TOOL;
const char* const P = PELVAR_TOOL;
const char* const D = DPMX_TOOL;
const char* const H = PLUGHOST_TOOL;

// Has to stay above the tables that copy it: strings at namespace scope are built in order of
// definition, and a row built earlier would copy one not yet constructed. It is matched as a
// prefix, so these lines must come first on stdout after a load that found no file.
const std::string kMissingSongLines =
    "result -7\nheader format=0 tracks=0 ppq=0 fps=0 tpf=0\nevents 0\n";

// Mistakes and requests handled before any command starts its work. The version row checks just
// the leading "dpmx ", so a new version number does not break it.
const Case kTools[] = {
    {"SonvelWithoutCommand",
     {S},
     2,
     "sonvel: missing COMMAND; 'sonvel --help' lists them\n",
     "",
     true},
    {"PelvarUnknownCommand",
     {P, "mix"},
     2,
     "pelvar: unknown command 'mix'; 'pelvar --help' lists them\n",
     "",
     true},
    {"DpmxVersion", {D, "--version"}, 0, "", "dpmx "},
    {"SonvelHelp", {S, "--help"}, 0, "", "Usage: sonvel COMMAND"},
    {"PlughostWithoutScript", {H}, 2, "plughost: missing SCRIPT\n", "", true},
    {"PlughostUnknownOption",
     {H, "--bogus", "x"},
     2,
     "plughost: unknown option '--bogus'\n",
     "",
     true},
};

// sonvel dump keeps its lines on a failed load.
const Case kSonvelDump[] = {
    {"Good", {S, "dump", "good.mid"}, 0, "", "result 0\nheader format=1 tracks=2 ppq=96"},
    {"Missing",
     {S, "dump", "missing.mid"},
     1,
     "sonvel: dump: cannot load 'missing.mid' from disk: No such file or directory\n",
     kMissingSongLines},
    {"NotASong",
     {S, "dump", "bad.mid"},
     1,
     "sonvel: dump: cannot load 'bad.mid' from disk: not a Standard MIDI File: no 'MThd' "
     "header chunk of 6 bytes\n",
     "result -7\n"},
    {"CutTrack",
     {S, "dump", "cut.mid"},
     1,
     "sonvel: dump: cannot load 'cut.mid' from disk: track 2 of 2 declares 100 bytes and the "
     "file holds 4\n",
     "result -8\n"},
    {"FromArchiveInAnyCase", {S, "dump", "GOOD.MID", "--archive=arc.dpmx"}, 0, "", "result 0\n"},
    {"NeitherInArchiveNorOnDisk",
     {S, "dump", "missing.mid", "-a", "arc.dpmx"},
     1,
     "sonvel: dump: cannot load 'missing.mid' from disk (the archive 'arc.dpmx' does not hold "
     "it): No such file or directory\n",
     kMissingSongLines},
    {"ArchiveThatIsNone",
     {S, "dump", "good.mid", "--archive", "bad.mid"},
     0,
     "sonvel: dump: archive 'bad.mid' not opened (not a packed archive: 'bad.mid' at byte 0: "
     "the magic is 'not ', not 'DPMX'); 'good.mid' is read from disk\n",
     "result 0\n"},
    {"MissingArchiveAndFile",
     {S, "dump", "missing.mid", "--archive", "none.dpmx"},
     1,
     "sonvel: dump: archive 'none.dpmx' not opened ('none.dpmx': No such file or directory); "
     "'missing.mid' is read from disk\n"
     "sonvel: dump: cannot load 'missing.mid' from disk: No such file or directory\n",
     kMissingSongLines},
    {"WithoutFile", {S, "dump"}, 2, "sonvel: dump: missing FILE\n", "", true},
    {"TwoFiles",
     {S, "dump", "a.mid", "b.mid"},
     2,
     "sonvel: dump: unexpected argument 'b.mid'\n",
     "",
     true},
    {"ArchiveWithoutValue",
     {S, "dump", "good.mid", "--archive"},
     2,
     "sonvel: dump: --archive needs a value (LOCATOR)\n",
     "",
     true},
    {"ArchiveEmpty",
     {S, "dump", "good.mid", "--archive="},
     2,
     "sonvel: dump: --archive needs a value (LOCATOR), not an empty one\n",
     "",
     true},
    {"PrefixOfAnOption",
     {S, "dump", "good.mid", "--arch=arc.dpmx"},
     2,
     "sonvel: dump: unknown option '--arch'\n",
     "",
     true},
};

// sonvel log, info, render, roll, play.
const Case kSonvelOthers[] = {
    {"LogGood", {S, "log", "good.mid", "--seconds=0.5"}, 0, "", "0 reset\n"},
    {"LogMissing",
     {S, "log", "missing.mid"},
     1,
     "sonvel: log: cannot load 'missing.mid' from disk: No such file or directory\n",
     "end 0 0\n"},
    {"LogVolumeAboveFull",
     {S, "log", "good.mid", "--volume", "5"},
     2,
     "sonvel: log: --volume takes a number from -100 to 0, not '5'\n",
     "",
     true},
    {"LogVolumeByPrefix",
     {S, "log", "good.mid", "--vol=-3"},
     2,
     "sonvel: log: unknown option '--vol'\n",
     "",
     true},
    {"LogTempoWithSpace",
     {S, "log", "good.mid", "--tempo= 5"},
     2,
     "sonvel: log: --tempo takes a whole number from -10000 to 10000, not ' 5'\n",
     "",
     true},
    {"InfoGood", {S, "info", "good.mid"}, 0, "", "file      good.mid, from disk\n"},
    {"InfoNotASong",
     {S, "info", "bad.mid"},
     1,
     "sonvel: info: cannot load 'bad.mid' from disk: not a Standard MIDI File: no 'MThd' "
     "header chunk of 6 bytes\n",
     "",
     true},
    {"InfoEventDoesNotDecode",
     {S, "info", "broken.mid"},
     1,
     "sonvel: info: cannot load 'broken.mid' from disk: track 2 of 2: the event at byte 37 does "
     "not decode\n",
     "",
     true},
    {"RenderMissing",
     {S, "render", "missing.mid", "out.wav"},
     1,
     "sonvel: render: cannot load 'missing.mid' from disk: No such file or directory\n",
     "",
     true},
    {"RenderUnknownFormat",
     {S, "render", "good.mid", "out.xyz"},
     2,
     "sonvel: render: no sound file format 'xyz' (wav, flac, ogg, aiff, au, caf)\n",
     "",
     true},
    {"RenderGainAndNormalise",
     {S, "render", "good.mid", "out.wav", "--gain=3", "--normalise"},
     2,
     "sonvel: render: --gain cannot go with --normalise or --peak\n",
     "",
     true},
    {"RenderTailTooLong",
     {S, "render", "good.mid", "out.wav", "--tail", "99999999999"},
     2,
     "sonvel: render: --tail takes a number from 0 to 86400, not '99999999999'\n",
     "",
     true},
    {"RenderSoundFontByPrefix",
     {S, "render", "good.mid", "out.wav", "--so=1"},
     2,
     "sonvel: render: unknown option '--so'\n",
     "",
     true},
    {"RenderSoundFontEmpty",
     {S, "render", "good.mid", "out.wav", "--soundfont="},
     2,
     "sonvel: render: --soundfont needs a value (PATH), not an empty one\n",
     "",
     true},
    {"RenderSoundFontThatIsNone",
     {S, "render", "good.mid", "out.wav", "--soundfont=good.mid"},
     1,
     "sonvel: render: synth: good.mid is no sound font (SoundFont 2 or 3, or DLS)\n",
     "",
     true},
    {"RenderSecondsWithSpace",
     {S, "render", "good.mid", "out.wav", "--seconds= 1"},
     2,
     "sonvel: render: --seconds takes a number from 0 to 86400, not ' 1'\n",
     "",
     true},
    {"RollNotASong",
     {S, "roll", "bad.mid", "out.png"},
     1,
     "sonvel: roll: cannot load 'bad.mid' from disk: not a Standard MIDI File: no 'MThd' "
     "header chunk of 6 bytes\n",
     "",
     true},
    {"RollUnknownPicture",
     {S, "roll", "good.mid", "out.gif"},
     2,
     "sonvel: roll: 'out.gif' is neither a .png nor an .svg file\n",
     "",
     true},
    {"PlayMissing",
     {S, "play", "missing.mid", "--out=null"},
     1,
     "sonvel: play: cannot load 'missing.mid' from disk: No such file or directory\n",
     "",
     true},
    {"PlayUnknownOutput",
     {S, "play", "good.mid", "--out=speaker"},
     2,
     "sonvel: play: --out takes device[:NAME]|wav:PATH|log|null|jack[:PORT]|seq[:CLIENT:PORT], "
     "not 'speaker'\n",
     "",
     true},
    {"PlayLoopByPrefix",
     {S, "play", "good.mid", "--lo", "--out=null"},
     2,
     "sonvel: play: unknown option '--lo'\n",
     "",
     true},
};

// pelvar load keeps its lines on a failed load.
const Case kPelvar[] = {
    {"LoadFromDisk", {P, "load", "loose.wav"}, 0, "", "result -60\nslot used\n"},
    {"LoadFromArchive",
     {P, "load", "good.wav", "--archive=arc.dpmx"},
     0,
     "",
     "result -60\nslot used\n"},
    {"LoadMissing",
     {P, "load", "missing.wav"},
     1,
     "pelvar: load: cannot load 'missing.wav' from disk: No such file or directory\n",
     "result 0\nslot empty\n"},
    {"LoadNotAWave",
     {P, "load", "bad.wav"},
     1,
     "pelvar: load: cannot load 'bad.wav' from disk: not a RIFF WAVE file\n",
     "result -4\nslot empty\n"},
    {"LoadFormatTheDeviceRefuses",
     {P, "load", "deep.wav"},
     1,
     "pelvar: load: cannot load 'deep.wav' from disk: the device takes no 24-bit signed PCM, "
     "mono, 8000 Hz (8 or 16 bits, mono or stereo, 100 to 200000 Hz, whole frames)\n",
     "result -56\nslot empty\n"},
    {"LoadMissingArchiveAndFile",
     {P, "load", "good.wav", "--archive", "none.dpmx"},
     1,
     "pelvar: load: archive 'none.dpmx' not opened ('none.dpmx': No such file or directory); "
     "'good.wav' is read from disk\n"
     "pelvar: load: cannot load 'good.wav' from disk: No such file or directory\n",
     "result 0\nslot empty\n"},
    {"InfoGood", {P, "info", "loose.wav"}, 0, "", "file    loose.wav, from disk\n"},
    {"InfoMissing",
     {P, "info", "missing.wav"},
     1,
     "pelvar: info: cannot load 'missing.wav' from disk: No such file or directory\n",
     "",
     true},
    {"PlayNotAWave",
     {P, "play", "bad.wav", "--out", "null"},
     1,
     "mixer: no output\npelvar: play: cannot load 'bad.wav' from disk: not a RIFF WAVE file\n",
     "",
     true},
    {"PlayUnknownOutput",
     {P, "play", "loose.wav", "--out", "speaker"},
     2,
     "pelvar: play: --out: unknown output 'speaker' (device, device:NAME, wav:PATH, "
     "device[:NAME],wav:PATH or null)\n",
     "",
     true},
    {"RenderNotAWave",
     {P, "render", "bad.wav", "out.wav"},
     1,
     "pelvar: render: cannot load 'bad.wav' from disk: not a RIFF WAVE file\n",
     "",
     true},
    {"RenderWithoutOut",
     {P, "render", "loose.wav"},
     2,
     "pelvar: render: missing FILE... OUT\n",
     "",
     true},
};

// dpmx and plughost.
const Case kDpmxAndPlughost[] = {
    {"DpmxList", {D, "list", "arc.dpmx"}, 0, "", "good.mid 0 "},
    {"DpmxListMissing",
     {D, "list", "missing.dpmx"},
     1,
     "dpmx: list: cannot open 'missing.dpmx': No such file or directory\n",
     "",
     true},
    {"DpmxCatAbsentEntry",
     {D, "cat", "arc.dpmx", "absent.wav"},
     1,
     "dpmx: cat: no entry 'absent.wav' in 'arc.dpmx'\n",
     "",
     true},
    {"DpmxPackWithoutFile", {D, "pack", "only.dpmx"}, 2, "dpmx: pack: missing FILE\n", "", true},
    {"DpmxPackAppendToEmpty",
     {D, "pack", "--append-to=", "loose.wav", "good.mid"},
     2,
     "dpmx: pack: --append-to needs a value (EXISTING), not an empty one\n",
     "",
     true},
    {"PlughostMissingScript",
     {H, "missing.script"},
     1,
     "plughost: cannot read missing.script: No such file or directory\n",
     "",
     true},
    {"PlughostBadScript",
     {H, "--check", "bad.script"},
     1,
     "plughost: bad.script:1: unknown statement 'jump'\n",
     "",
     true},
    {"PlughostGoodScript", {H, "--check", "good.script"}, 0, "", "good.script: 1 statements\n"},
    {"PlughostDirectoryEmpty",
     {H, "-C", "", "good.script"},
     2,
     "plughost: --directory needs a value (DIR), not an empty one\n",
     "",
     true},
};

// GoogleTest wants these names unique within one instantiation and made of letters, digits and
// underscores. InfoGood may stand in two tables because the prefix tells them apart, as in
// Pelvar/ExitCodes.StatusMessagesAndOutput/InfoGood.
std::string row_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// ValuesIn takes the length from the array itself, so a row added to a table runs without a change
// here. A new table does need an instantiation of its own.
INSTANTIATE_TEST_SUITE_P(Tools, ExitCodes, ::testing::ValuesIn(kTools), row_name);
INSTANTIATE_TEST_SUITE_P(SonvelDump, ExitCodes, ::testing::ValuesIn(kSonvelDump), row_name);
INSTANTIATE_TEST_SUITE_P(Sonvel, ExitCodes, ::testing::ValuesIn(kSonvelOthers), row_name);
INSTANTIATE_TEST_SUITE_P(Pelvar, ExitCodes, ::testing::ValuesIn(kPelvar), row_name);
INSTANTIATE_TEST_SUITE_P(DpmxAndPlughost, ExitCodes, ::testing::ValuesIn(kDpmxAndPlughost),
                         row_name);

}  // namespace
}  // namespace tools_test
