// sonvel play and pelvar play on the real clock: what they send and how they
// end. Nothing here depends on how fast the machine is: each run ends on a
// limit, a Ctrl-C sent once it has begun, or the song's end.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/terminal_run.hpp"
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

// `pitch` struck every 1/16 (62.5 ms at 120 bpm) for a minute, far longer
// than any test waits: a stop is never held up by a long rest.
Bytes repeated_note(std::uint8_t pitch) {
  Bytes events;
  for (int i = 0; i < 960; ++i) {
    const std::uint8_t on[] = {0x00, 0x90, pitch, 0x40, 0x0C, 0x80, pitch, 0x00};
    events.insert(events.end(), std::begin(on), std::end(on));
  }
  for (const int end : {0x00, 0xFF, 0x2F, 0x00}) events.push_back(static_cast<std::uint8_t>(end));
  Bytes bytes = smf(0, 48, {});
  bytes[11] = 1;  // one track
  for (const char c : {'M', 'T', 'r', 'k'}) bytes.push_back(static_cast<std::uint8_t>(c));
  put_be(bytes, static_cast<std::uint32_t>(events.size()), 4);
  bytes.insert(bytes.end(), events.begin(), events.end());
  return bytes;
}

// A quarter (500 ms) of `pitch` on program 20 (an organ, which holds its level).
Bytes one_quarter(std::uint8_t pitch) {
  return smf(0, 96,
             {track({0x00, 0xC0, 0x13, 0x00, 0x90, pitch, 0x64, 0x60, 0x80, pitch, 0x00, 0x00, 0xFF,
                     0x2F, 0x00})});
}

// Where each of the notes was sent, in the order the terminal or the log
// showed them: the message's bytes, whatever the line around them.
std::vector<std::string> notes_in(const std::string& shown, const std::vector<std::string>& notes) {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const std::string& note : notes) {
    for (std::size_t at = shown.find(note); at != std::string::npos;
         at = shown.find(note, at + 1)) {
      found.emplace_back(at, note);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (const auto& [at, note] : found) order.push_back(note);
  return order;
}

// An environment variable set for one test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

// The peak of a 16-bit WAV file's samples, 0 when it holds none.
int wav_peak(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t data = bytes.find("data");
  if (data == std::string::npos) return 0;
  int peak = 0;
  for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                  static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    peak = std::max(peak, std::abs(int{sample}));
  }
  return peak;
}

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

TEST_F(Play, EverySignalThatEndsThePlayerGivesTheTerminalBack) {
  write("notes.mid", repeated_note(0x3C));
  struct Case {
    int signal;
    int status;
  };
  // The polite ones (and a reader that went away) stop the song with Stop's
  // reset and exit 128 + the signal; the others end the tool as they would,
  // the terminal restored.
  const Case cases[] = {{SIGINT, 130},
                        {SIGTERM, 143},
                        {SIGHUP, 129},
                        {SIGQUIT, 131},
                        {SIGPIPE, 141},
                        {SIGUSR1, kSignalled + SIGUSR1},
                        {SIGALRM, kSignalled + SIGALRM}};
  for (const Case& c : cases) {
    const TerminalOutcome done = run_on_terminal({SONVEL_TOOL, "play", "notes.mid", "--out=log"},
                                                 dir_, {{"90 3c 40", "", c.signal}});
    EXPECT_EQ(done.status, c.status) << c.signal << done.shown;
    EXPECT_TRUE(done.echo) << c.signal;
    EXPECT_TRUE(done.canonical) << c.signal;
    if (c.status < kSignalled) {
      EXPECT_NE(done.shown.find("sonvel: play: interrupted after "), std::string::npos)
          << done.shown;
      // Stop's All Sound Off on the last channel, after the notes.
      EXPECT_NE(done.shown.find("bf 78 00", done.shown.rfind("90 3c 40")), std::string::npos)
          << done.shown;
    }
  }
}

TEST_F(Play, SeveralFilesPlayInTheirOrderAndNAndPMoveBetweenThem) {
  write("a.mid", repeated_note(0x3C));
  write("b.mid", repeated_note(0x40));
  // p on the first file plays it again; n on the last ends the list.
  const TerminalOutcome done =
      run_on_terminal({SONVEL_TOOL, "play", "a.mid", "b.mid", "--out=log"}, dir_,
                      {{"90 3c 40", "p"},
                       {"playing a.mid", ""},
                       {"90 3c 40", "n"},
                       {"playing b.mid", ""},
                       {"90 40 40", "p"},
                       {"playing a.mid", ""},
                       {"90 3c 40", "n"},
                       {"playing b.mid", ""},
                       {"90 40 40", "n"}});
  EXPECT_EQ(done.status, 0) << done.shown;
  EXPECT_EQ(done.stepsTaken, 9u) << done.shown;
  EXPECT_EQ(notes_in(done.shown, {"playing a.mid (1 of 2)", "playing b.mid (2 of 2)"}),
            (std::vector<std::string>{"playing a.mid (1 of 2)", "playing a.mid (1 of 2)",
                                      "playing b.mid (2 of 2)", "playing a.mid (1 of 2)",
                                      "playing b.mid (2 of 2)"}))
      << done.shown;
  // Each file's notes only while it plays.
  const std::size_t second = done.shown.find("playing b.mid");
  EXPECT_EQ(done.shown.find("90 40 40"), done.shown.find("90 40 40", second));
  EXPECT_NE(done.shown.find("[1/2] "), std::string::npos) << done.shown;
  EXPECT_NE(done.shown.find("[2/2] "), std::string::npos) << done.shown;
  EXPECT_NE(done.shown.find("n p q]"), std::string::npos) << done.shown;
  EXPECT_TRUE(done.echo && done.canonical);

  // Without a terminal each plays to its end, one after the other.
  write("c.mid", one_quarter(0x3C));
  write("d.mid", one_quarter(0x40));
  const Outcome both = tool({SONVEL_TOOL, "play", "c.mid", "d.mid", "--out=log"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(notes_in(both.out, {"90 3c 64", "90 40 64"}),
            (std::vector<std::string>{"90 3c 64", "90 40 64"}))
      << both.out;
  EXPECT_NE(both.err.find("playing c.mid (1 of 2)"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("d.mid: finished after "), std::string::npos) << both.err;

  // One that does not load stops the list before anything plays.
  const Outcome missing = tool({SONVEL_TOOL, "play", "c.mid", "none.mid", "--out=log"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "sonvel: play: cannot load 'none.mid' from disk: No such file or directory\n");
}

TEST_F(Play, TheStatusLineShowsTheTempoTheClockPlays) {
  write("notes.mid", repeated_note(0x3C));
  // 300 presses of - at 120 bpm stop at -119, where the clock plays 1 bpm.
  const TerminalOutcome done = run_on_terminal(
      {SONVEL_TOOL, "play", "notes.mid", "--out=null"}, dir_,
      {{"bpm (+0)", std::string(300, '-')}, {"1.0 bpm (-119)", "++"}, {"3.0 bpm (-117)", "q"}});
  EXPECT_EQ(done.status, 0) << done.shown;
  EXPECT_EQ(done.stepsTaken, 3u) << done.shown;
  EXPECT_EQ(done.shown.find("(-120)"), std::string::npos) << done.shown;

  // An offset that the command line sets past the slowest tempo is shown as
  // what the clock makes of it.
  const TerminalOutcome slow =
      run_on_terminal({SONVEL_TOOL, "play", "notes.mid", "--out=null", "--tempo=-500"}, dir_,
                      {{"1.0 bpm (-500)", "q"}});
  EXPECT_EQ(slow.stepsTaken, 1u) << slow.shown;
}

TEST_F(Play, QuietHidesWhereTheSoundGoesButNeverAWarning) {
  write("notes.mid", repeated_note(0x3C));
  write("song.mid", one_quarter(0x3C));
  write("loop.wav", tiny_wave());
  {
    // SDL's dummy driver always opens: where the sound goes is news only
    // without -q.
    const ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    const Outcome told = tool({SONVEL_TOOL, "play", "notes.mid", "-s", "0.1"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.err.find("playing on audio device"), std::string::npos) << told.err;
    const Outcome quiet = tool({SONVEL_TOOL, "play", "-q", "notes.mid", "-s", "0.1"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const Outcome host = tool({PLUGHOST_TOOL, "-q", "--midi=synth", "--audio=device", "-"},
                              "call _SonvelInit@16\ncall _SonvelExit@16\n");
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.err, "");
  }
  const Outcome mixer = tool({PELVAR_TOOL, "play", "-q", "loop.wav", "--out=null"});
  EXPECT_EQ(mixer.status, 0) << mixer.err;
  EXPECT_EQ(mixer.err, "");

  // No device: the synth says so, -q or not, and plays into nothing.
  const Outcome nowhere =
      tool({SONVEL_TOOL, "play", "-q", "notes.mid", "--out=device:no such device", "-s", "0.1"});
  EXPECT_EQ(nowhere.status, 0) << nowhere.err;
  EXPECT_NE(nowhere.err.find("sonvel: play: synth: "), std::string::npos) << nowhere.err;
  EXPECT_NE(nowhere.err.find("no audio device"), std::string::npos) << nowhere.err;
  EXPECT_NE(nowhere.err.find("playing into nothing"), std::string::npos) << nowhere.err;
  // A render's warning stays too.
  const Outcome loud = tool({SONVEL_TOOL, "render", "-q", "song.mid", "loud.wav", "--gain=60"});
  EXPECT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("samples clipped at full scale"), std::string::npos) << loud.err;
}

TEST_F(Play, GainScalesTheSynthsSound) {
  write("song.mid", one_quarter(0x3C));
  ASSERT_EQ(
      tool({SONVEL_TOOL, "play", "-q", "song.mid", "--out=wav:plain.wav", "-s", "0.4"}).status, 0);
  ASSERT_EQ(tool({SONVEL_TOOL, "play", "-q", "song.mid", "--out=wav:louder.wav", "-s", "0.4",
                  "--gain=12"})
                .status,
            0);
  const int plain = wav_peak(path("plain.wav"));
  const int louder = wav_peak(path("louder.wav"));
  ASSERT_GT(plain, 100);
  // 12 dB is 3.98 times; the two runs place the note a few frames apart.
  EXPECT_NEAR(static_cast<double>(louder) / plain, 3.98, 0.3) << plain << " " << louder;

  const Outcome logged = tool({SONVEL_TOOL, "play", "song.mid", "--out=log", "--gain=6"});
  EXPECT_EQ(logged.status, 2);
  EXPECT_EQ(logged.err,
            "sonvel: play: --gain is the synth's: it needs --out device[:NAME] or wav:PATH\n");
}

TEST_F(Play, ASoundFontThatDoesNotLoadIsRefusedInOneLine) {
  write("song.mid", one_quarter(0x3C));
  write_text("text.sf2", "not a sound font at all");
  // A sound font's first bytes with nothing after them: FluidSynth's own
  // loader refuses it and hands it to its DLS reader, whose GLib assertions
  // would come first.
  write_text("empty.sf2", std::string("RIFF\x0c\0\0\0sfbkLIST\0\0\0\0", 20));
  struct Case {
    std::vector<std::string> argv;
    std::string why;
  };
  const Case cases[] = {
      {{SONVEL_TOOL, "play", "song.mid", "--out=wav:x.wav", "--soundfont=text.sf2"},
       "text.sf2 is no sound font"},
      {{SONVEL_TOOL, "play", "song.mid", "--out=wav:x.wav", "--soundfont=empty.sf2"},
       "cannot load sound font " + path("empty.sf2")},
      {{SONVEL_TOOL, "render", "song.mid", "x.wav", "--soundfont=empty.sf2", "-q"},
       "cannot load sound font " + path("empty.sf2")},
  };
  for (const Case& c : cases) {
    const Outcome done = tool(c.argv);
    EXPECT_EQ(done.status, 1) << c.argv[1];
    // One line, the tool's own: nothing of GLib's before it.
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
    EXPECT_EQ(done.err.rfind("sonvel: " + c.argv[1] + ": synth: ", 0), 0u) << done.err;
    EXPECT_NE(done.err.find(c.why), std::string::npos) << done.err;
    EXPECT_FALSE(exists("x.wav")) << c.argv[1];
  }
}

}  // namespace
}  // namespace tools_test
