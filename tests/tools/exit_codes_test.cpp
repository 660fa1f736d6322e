// Every tool on missing, bad and good input: its exit status (0 done, 1 a
// file or archive it could not use, 2 a bad command line), what it says on
// stderr, and that stdout keeps its lines when a load fails.

#include <string>
#include <vector>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class ExitCodes : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    write("good.mid", two_note_song());
    write_text("bad.mid", "not a song at all");
    // The second track claims 100 bytes and holds 4.
    Bytes cut = smf(1, 96, {track({0x00, 0xFF, 0x2F, 0x00})});
    const Bytes second = {'M', 'T', 'r', 'k', 0, 0, 0, 100, 0, 0x90, 0x3C, 0x40};
    cut.insert(cut.end(), second.begin(), second.end());
    cut[11] = 2;
    write("cut.mid", cut);
    write("good.wav", tiny_wave());
    write_text("bad.wav", "nope");
    write("deep.wav", wave(1, 8000, 24, 4));
    write_text("bad.script", "jump 3\n");
    write_text("good.script", "call _timer@16\n");
    const Outcome packed = tool({DPMX_TOOL, "pack", "arc.dpmx", "good.mid", "good.wav"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::filesystem::rename(dir_ / "good.wav", dir_ / "loose.wav");
  }
};

struct Case {
  std::vector<std::string> argv;
  int status;
  std::string err;       // exactly
  std::string outStart;  // stdout begins with this ("" for any)
  bool outEmpty = false;
};

const std::string kMissingSongLines =
    "result -7\nheader format=0 tracks=0 ppq=0 fps=0 tpf=0\nevents 0\n";

TEST_F(ExitCodes, EveryToolOnMissingBadAndGoodInput) {
  const char* S = SONVEL_TOOL;
  const char* P = PELVAR_TOOL;
  const char* D = DPMX_TOOL;
  const char* H = PLUGHOST_TOOL;
  const Case cases[] = {
      // The tools themselves.
      {{S}, 2, "sonvel: missing COMMAND; 'sonvel --help' lists them\n", "", true},
      {{P, "mix"}, 2, "pelvar: unknown command 'mix'; 'pelvar --help' lists them\n", "", true},
      {{D, "--version"}, 0, "", "dpmx "},
      {{S, "--help"}, 0, "", "Usage: sonvel COMMAND"},
      {{H}, 2, "plughost: missing SCRIPT\n", "", true},
      {{H, "--bogus", "x"}, 2, "plughost: unknown option '--bogus'\n", "", true},
      // sonvel dump keeps its lines on a failed load.
      {{S, "dump", "good.mid"}, 0, "", "result 0\nheader format=1 tracks=2 ppq=96"},
      {{S, "dump", "missing.mid"},
       1,
       "sonvel: dump: cannot load 'missing.mid' from disk: No such file or directory\n",
       kMissingSongLines},
      {{S, "dump", "bad.mid"},
       1,
       "sonvel: dump: cannot load 'bad.mid' from disk: not a Standard MIDI File: no 'MThd' "
       "header chunk of 6 bytes\n",
       "result -7\n"},
      {{S, "dump", "cut.mid"},
       1,
       "sonvel: dump: cannot load 'cut.mid' from disk: track 2 of 2 declares 100 bytes and the "
       "file holds 4\n",
       "result -8\n"},
      {{S, "dump", "GOOD.MID", "--archive=arc.dpmx"}, 0, "", "result 0\n"},
      {{S, "dump", "missing.mid", "-a", "arc.dpmx"},
       1,
       "sonvel: dump: cannot load 'missing.mid' from disk (the archive 'arc.dpmx' does not hold "
       "it): No such file or directory\n",
       kMissingSongLines},
      {{S, "dump", "good.mid", "--archive", "bad.mid"},
       0,
       "sonvel: dump: archive 'bad.mid' not opened (not a packed archive: 'bad.mid' at byte 0: "
       "the magic is 'not ', not 'DPMX'); 'good.mid' is read from disk\n",
       "result 0\n"},
      {{S, "dump", "missing.mid", "--archive", "none.dpmx"},
       1,
       "sonvel: dump: archive 'none.dpmx' not opened ('none.dpmx': No such file or directory); "
       "'missing.mid' is read from disk\n"
       "sonvel: dump: cannot load 'missing.mid' from disk: No such file or directory\n",
       kMissingSongLines},
      {{S, "dump"}, 2, "sonvel: dump: missing FILE\n", "", true},
      {{S, "dump", "a.mid", "b.mid"}, 2, "sonvel: dump: unexpected argument 'b.mid'\n", "", true},
      {{S, "dump", "good.mid", "--archive"},
       2,
       "sonvel: dump: --archive needs a value (LOCATOR)\n",
       "",
       true},
      // sonvel log, info, render, roll, play.
      {{S, "log", "good.mid", "--seconds=0.5"}, 0, "", "0 reset\n"},
      {{S, "log", "missing.mid"},
       1,
       "sonvel: log: cannot load 'missing.mid' from disk: No such file or directory\n",
       "end 0 0\n"},
      {{S, "log", "good.mid", "--volume", "5"},
       2,
       "sonvel: log: --volume takes a number from -100 to 0, not '5'\n",
       "",
       true},
      {{S, "info", "good.mid"}, 0, "", "file      good.mid, from disk\n"},
      {{S, "info", "bad.mid"},
       1,
       "sonvel: info: cannot load 'bad.mid' from disk: not a Standard MIDI File: no 'MThd' "
       "header chunk of 6 bytes\n",
       "",
       true},
      {{S, "render", "missing.mid", "out.wav"},
       1,
       "sonvel: render: cannot load 'missing.mid' from disk: No such file or directory\n",
       "",
       true},
      {{S, "render", "good.mid", "out.xyz"},
       2,
       "sonvel: render: no sound file format 'xyz' (wav, flac, ogg, aiff, au, caf)\n",
       "",
       true},
      {{S, "render", "good.mid", "out.wav", "--gain=3", "--normalise"},
       2,
       "sonvel: render: --gain cannot go with --normalise or --peak\n",
       "",
       true},
      {{S, "render", "good.mid", "out.wav", "--tail", "99999999999"},
       2,
       "sonvel: render: --tail takes a number from 0 to 86400, not '99999999999'\n",
       "",
       true},
      {{S, "roll", "bad.mid", "out.png"},
       1,
       "sonvel: roll: cannot load 'bad.mid' from disk: not a Standard MIDI File: no 'MThd' "
       "header chunk of 6 bytes\n",
       "",
       true},
      {{S, "roll", "good.mid", "out.gif"},
       2,
       "sonvel: roll: 'out.gif' is neither a .png nor an .svg file\n",
       "",
       true},
      {{S, "play", "missing.mid", "--out=null"},
       1,
       "sonvel: play: cannot load 'missing.mid' from disk: No such file or directory\n",
       "",
       true},
      {{S, "play", "good.mid", "--out=speaker"},
       2,
       "sonvel: play: --out takes device[:NAME]|wav:PATH|log|null|jack[:PORT]|seq[:CLIENT:PORT], "
       "not 'speaker'\n",
       "",
       true},
      // pelvar load keeps its lines on a failed load.
      {{P, "load", "loose.wav"}, 0, "", "result -60\nslot used\n"},
      {{P, "load", "good.wav", "--archive=arc.dpmx"}, 0, "", "result -60\nslot used\n"},
      {{P, "load", "missing.wav"},
       1,
       "pelvar: load: cannot load 'missing.wav' from disk: No such file or directory\n",
       "result 0\nslot empty\n"},
      {{P, "load", "bad.wav"},
       1,
       "pelvar: load: cannot load 'bad.wav' from disk: not a RIFF WAVE file\n",
       "result -4\nslot empty\n"},
      {{P, "load", "deep.wav"},
       1,
       "pelvar: load: cannot load 'deep.wav' from disk: the device takes no 24-bit signed PCM, "
       "mono, 8000 Hz (8 or 16 bits, mono or stereo, 100 to 200000 Hz, whole frames)\n",
       "result -56\nslot empty\n"},
      {{P, "load", "good.wav", "--archive", "none.dpmx"},
       1,
       "pelvar: load: archive 'none.dpmx' not opened ('none.dpmx': No such file or directory); "
       "'good.wav' is read from disk\n"
       "pelvar: load: cannot load 'good.wav' from disk: No such file or directory\n",
       "result 0\nslot empty\n"},
      {{P, "info", "loose.wav"}, 0, "", "file    loose.wav, from disk\n"},
      {{P, "info", "missing.wav"},
       1,
       "pelvar: info: cannot load 'missing.wav' from disk: No such file or directory\n",
       "",
       true},
      {{P, "play", "bad.wav", "--out", "null"},
       1,
       "mixer: no output\npelvar: play: cannot load 'bad.wav' from disk: not a RIFF WAVE file\n",
       "",
       true},
      {{P, "play", "loose.wav", "--out", "speaker"},
       2,
       "pelvar: play: --out: unknown output 'speaker' (device, device:NAME, wav:PATH, "
       "device[:NAME],wav:PATH or null)\n",
       "",
       true},
      {{P, "render", "bad.wav", "out.wav"},
       1,
       "pelvar: render: cannot load 'bad.wav' from disk: not a RIFF WAVE file\n",
       "",
       true},
      {{P, "render", "loose.wav"}, 2, "pelvar: render: missing FILE... OUT\n", "", true},
      // dpmx and plughost.
      {{D, "list", "arc.dpmx"}, 0, "", "good.mid 0 "},
      {{D, "list", "missing.dpmx"}, 1, "dpmx: list: cannot open 'missing.dpmx'\n", "", true},
      {{D, "cat", "arc.dpmx", "absent.wav"},
       1,
       "dpmx: cat: no entry 'absent.wav' in 'arc.dpmx'\n",
       "",
       true},
      {{D, "pack", "only.dpmx"}, 2, "dpmx: pack: missing FILE\n", "", true},
      {{H, "missing.script"},
       1,
       "plughost: cannot read missing.script: No such file or directory\n",
       "",
       true},
      {{H, "--check", "bad.script"},
       1,
       "plughost: bad.script:1: unknown statement 'jump'\n",
       "",
       true},
      {{H, "--check", "good.script"}, 0, "", "good.script: 1 statements\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.argv) shown += " " + arg;
    const Outcome done = tool(c.argv);
    EXPECT_EQ(done.status, c.status) << shown << "\n" << done.err;
    EXPECT_EQ(done.err, c.err) << shown;
    EXPECT_EQ(done.out.rfind(c.outStart, 0), 0u) << shown << "\n" << done.out;
    if (c.outEmpty) {
      EXPECT_EQ(done.out, "") << shown;
    }
  }
  // Nothing is made by a command that failed before it had anything to write.
  for (const char* name : {"out.wav", "out.xyz", "out.png", "out.gif"}) {
    EXPECT_FALSE(exists(name)) << name;
  }
}

}  // namespace
}  // namespace tools_test
