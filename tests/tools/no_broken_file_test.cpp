// No file broken or written over: a render stopped by a signal finishes its
// file and exits 128 + the signal; what would write over an input, or cannot
// go where it is sent, is refused before anything is written (exit 2); a
// failed write leaves nothing, not even its folders, and an old file or the
// file a link points to as it was; a link stays a link; every failure says
// why in words, the system's where it has one. One named row a case.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/sound_file.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

namespace fs = std::filesystem;

// What a path must be after the run.
enum class After {
  Absent,       // nothing there, not even a dangling link
  Unchanged,    // the bytes it was made with
  WholeSound,   // a sound file that holds what its header says, and some frames of it
  SilentSound,  // a whole sound file of nothing but zeros
  Link,         // still the symbolic link it was made as
  Device,       // still the device node it was made as
};

// When the test stops the tool.
enum class Stop {
  Never,
  WhileWriting,    // `signal` once some file of the folder, or stdout, holds 64 KiB
  WhileMeasuring,  // `signal` once the tool has said which sound font it renders with
  ReaderGoes,      // the reader of stdout goes away after 64 KiB
};

struct FileCheck {
  const char* path;
  After after;
};

struct Case {
  const char* name;
  std::vector<std::string> argv;  // argv[0]: "sonvel", "pelvar" or "dpmx"
  int status;
  std::string err;  // stderr holds this line
  std::vector<FileCheck> files = {};
  Stop stop = Stop::Never;
  int signal = 0;
  std::uint64_t fileSizeBytes = 0;
  bool outToFile = false;  // stdout into the file "stdout.wav"
  bool needsRoot = false;  // makes a device node of its own
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  for (const std::string& arg : c.argv) out << " " << arg;
  return out;
}

// Empty when the file is a sound file that reads whole; else what is wrong.
std::string whole_sound(const fs::path& path, bool silent) {
  const Bytes bytes = read_bytes(path);
  if (bytes.size() >= 44 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF")) {
    if (u32le(bytes, 4) != bytes.size() - 8) return "a RIFF size that is not the file's";
    if (u32le(bytes, 40) != bytes.size() - 44) return "a data size that is not the file's";
  }
  const SoundFile sound = read_sound(path);
  if (!sound.opened) return "no sound file";
  if (sound.frames <= 0) return "no frames";
  if (sound.framesRead != sound.frames) {
    return std::to_string(sound.framesRead) + " frames of the " + std::to_string(sound.frames) +
           " it says";
  }
  if (silent && sound.peak() != 0.0f) return "a peak of " + std::to_string(sound.peak());
  return {};
}

class NoBrokenFile : public ToolTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    make("song.mid", two_note_song());
    // No note at all: the synth gives nothing but the faint rounding of its effects.
    make("silent.mid", smf(0, 96, {track({0x00, 0xFF, 0x2F, 0x00})}));
    make("a.wav", wave(1, 8000, 16, 800, 0x10));
    make("b.wav", wave(1, 8000, 16, 800, 0x20));
    // Nearly full scale: two of them summed go beyond it.
    make("loud.wav", wave(1, 8000, 16, 8000, 0x7F));
    make("target.wav", Bytes{'o', 'l', 'd'});
    make("old.flac", Bytes{'o', 'l', 'd'});
    make("blocker", Bytes{'x'});
    fs::create_symlink("target.wav", dir_ / "link.wav");
    fs::create_symlink("song.mid", dir_ / "link.mid");
    fs::create_directory(dir_ / "folder.wav");
    const Outcome packed = tool({DPMX_TOOL, "pack", "arc.dpmx", "song.mid"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    made_["arc.dpmx"] = read_bytes(dir_ / "arc.dpmx");
    // A device that takes no byte (as /dev/full), of the test's own.
    if (::geteuid() == 0) {
      ASSERT_EQ(::mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
  }

  void make(const std::string& name, const Bytes& bytes) {
    write(name, bytes);
    made_[name] = bytes;
  }

  std::string check(const FileCheck& file) const {
    const fs::path where = dir_ / file.path;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(where, error);
    switch (file.after) {
      case After::Absent:
        return fs::exists(status) ? "is there" : "";
      case After::Unchanged:
        if (fs::is_symlink(status) || !fs::is_regular_file(status)) return "is no regular file";
        return read_bytes(where) == made_.at(file.path) ? "" : "was written over";
      case After::WholeSound:
      case After::SilentSound:
        return whole_sound(where, file.after == After::SilentSound);
      case After::Link:
        return fs::is_symlink(status) ? "" : "is no link any more";
      case After::Device:
        return fs::is_character_file(status) ? "" : "is no device any more";
    }
    return "?";
  }

  std::map<std::string, Bytes> made_;
};

TEST_P(NoBrokenFile, ItsFilesAfterTheRun) {
  const Case& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "a device node of its own needs root";
  std::vector<std::string> argv = c.argv;
  argv[0] = argv[0] == "sonvel" ? SONVEL_TOOL : argv[0] == "pelvar" ? PELVAR_TOOL : DPMX_TOOL;
  RunLimits limits;
  limits.fileSizeBytes = c.fileSizeBytes;
  if (c.outToFile) limits.outFile = "stdout.wav";
  limits.signal = c.signal;
  const fs::path folder = dir_;
  const std::uintmax_t enough = 64 << 10;
  switch (c.stop) {
    case Stop::Never:
      break;
    case Stop::WhileWriting:
      limits.signalWhen = [folder, enough](const Outcome& sofar) {
        if (sofar.out.size() >= enough) return true;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
          if (entry.is_regular_file(error) && entry.file_size(error) >= enough &&
              entry.path().filename() != "loud.wav") {
            return true;
          }
        }
        return false;
      };
      break;
    case Stop::WhileMeasuring:
      limits.signalWhen = [](const Outcome& sofar) {
        return sofar.err.find("sound font") != std::string::npos;
      };
      break;
    case Stop::ReaderGoes:
      limits.closeOutAfterBytes = 64 << 10;
      break;
  }
  const Outcome done = tool(argv, {}, limits);
  EXPECT_EQ(done.status, c.status) << c << "\n" << done.err;
  if (c.err.empty()) {
    EXPECT_EQ(done.err, "") << c;
  } else {
    EXPECT_NE(done.err.find(c.err), std::string::npos) << c << "\n" << done.err;
  }
  EXPECT_EQ(done.err.find("libsndfile"), std::string::npos) << done.err;
  for (const FileCheck& file : c.files) {
    EXPECT_EQ(check(file), "") << file.path << " after" << c;
  }
  // No file of the tool's own making is left beside the ones it was asked for.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " left after" << c;
  }
}

// Long enough that only the signal ends it, small enough to render fast.
const std::vector<std::string> kEndless = {"--loop", "-s", "3600", "-r", "8000"};

std::vector<std::string> with(std::vector<std::string> argv, const std::vector<std::string>& more) {
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

const Case kSignals[] = {
    {"SigintFinishesTheWave",
     with({"sonvel", "render", "song.mid", "out.wav"}, kEndless),
     130,
     "sonvel: render: stopped by SIGINT: 'out.wav' holds the ",
     {{"out.wav", After::WholeSound}},
     Stop::WhileWriting,
     SIGINT},
    {"SigtermFinishesTheFlac",
     with({"sonvel", "render", "song.mid", "out.flac"}, kEndless),
     143,
     "sonvel: render: stopped by SIGTERM: 'out.flac' holds the ",
     {{"out.flac", After::WholeSound}},
     Stop::WhileWriting,
     SIGTERM},
    {"SigpipeFinishesTheWave",
     with({"pelvar", "render", "loud.wav", "out.wav"}, {"--loop", "-s", "3600", "-r", "8000"}),
     141,
     "pelvar: render: stopped by SIGPIPE: 'out.wav' holds the ",
     {{"out.wav", After::WholeSound}},
     Stop::WhileWriting,
     SIGPIPE},
    // Standard output needs its length first: a shorter limit keeps the pass that measures it
    // short.
    {"SigintSetsTheHeaderOfStandardOutputInAFile",
     {"sonvel", "render", "song.mid", "-", "--loop", "-s", "300", "-r", "8000"},
     130,
     "sonvel: render: stopped by SIGINT after ",
     {{"stdout.wav", After::WholeSound}},
     Stop::WhileWriting,
     SIGINT,
     0,
     true},
    {"AReaderThatGoesAwayEndsItQuietly",
     with({"sonvel", "render", "-q", "song.mid", "-", "--format=flac"}, kEndless),
     141,
     "",
     {},
     Stop::ReaderGoes},
    // The players' WAV files, written in real time, end as they do at the end.
    {"SigtermFinishesSonvelPlaysWave",
     {"sonvel", "play", "song.mid", "--loop", "--out=wav:out.wav", "-s", "60"},
     143,
     "sonvel: play: interrupted after ",
     {{"out.wav", After::WholeSound}},
     Stop::WhileWriting,
     SIGTERM},
    {"SigpipeFinishesPelvarPlaysWave",
     {"pelvar", "play", "loud.wav", "--loop", "--out=wav:out.wav", "-s", "60"},
     141,
     "pelvar: play: stopped: interrupted\n",
     {{"out.wav", After::WholeSound}},
     Stop::WhileWriting,
     SIGPIPE},
    {"SigintWhileMeasuringLeavesNothing",
     with({"sonvel", "render", "song.mid", "out.wav", "--normalise"}, kEndless),
     130,
     "sonvel: render: stopped by SIGINT before anything was written\n",
     {{"out.wav", After::Absent}},
     Stop::WhileMeasuring,
     SIGINT},
};

const Case kRefused[] = {
    {"AnEmptyPathOption",
     {"dpmx", "pack", "--append-to=", "a.wav", "b.wav"},
     2,
     "dpmx: pack: --append-to needs a value (EXISTING), not an empty one\n",
     {{"a.wav", After::Unchanged}, {"b.wav", After::Unchanged}}},
    {"AnOutThatIsAWaveAlready",
     {"pelvar", "render", "a.wav", "b.wav"},
     2,
     "pelvar: render: OUT 'b.wav' is a WAVE file already, and may be an input given without "
     "its OUT; --force writes over it\n",
     {{"a.wav", After::Unchanged}, {"b.wav", After::Unchanged}}},
    {"AnOutThatIsTheInput",
     {"pelvar", "render", "a.wav", "a.wav", "--force"},
     2,
     "pelvar: render: OUT 'a.wav' is the input 'a.wav'; it would be written over\n",
     {{"a.wav", After::Unchanged}}},
    {"AnOutThatLinksToTheInput",
     {"sonvel", "render", "song.mid", "link.mid", "--format=wav"},
     2,
     "sonvel: render: OUT 'link.mid' is the input 'song.mid'; it would be written over\n",
     {{"song.mid", After::Unchanged}, {"link.mid", After::Link}}},
    {"AnOutThatIsTheArchive",
     {"sonvel", "render", "song.mid", "arc.dpmx", "--format=wav", "-a", "arc.dpmx"},
     2,
     "sonvel: render: OUT 'arc.dpmx' is the input 'arc.dpmx'; it would be written over\n",
     {{"arc.dpmx", After::Unchanged}}},
    {"AiffToStandardOutput",
     {"sonvel", "render", "song.mid", "-", "--format=aiff"},
     2,
     "sonvel: render: the aiff format cannot go to standard output: its header is written last "
     "(wav, flac, ogg, au can)\n"},
    {"CafToStandardOutput",
     {"pelvar", "render", "a.wav", "-", "--format=caf"},
     2,
     "pelvar: render: the caf format cannot go to standard output: its header is written last "
     "(wav, flac, ogg, au can)\n"},
};

const Case kFailures[] = {
    {"AFullDiskLeavesNoFolder",
     {"sonvel", "render", "-q", "song.mid", "new/deeper/out.wav"},
     1,
     "sonvel: render: cannot write 'new/deeper/out.wav': File too large\n",
     {{"new", After::Absent}},
     Stop::Never,
     0,
     64 << 10},
    {"AFullDiskLeavesTheOldFile",
     {"sonvel", "render", "-q", "song.mid", "old.flac", "--loop", "-s", "20"},
     1,
     "sonvel: render: cannot write 'old.flac': File too large\n",
     {{"old.flac", After::Unchanged}},
     Stop::Never,
     0,
     64 << 10},
    {"AFullDiskLeavesTheLinkAndItsTarget",
     {"pelvar", "render", "-q", "loud.wav", "link.wav", "--loop", "-s", "10"},
     1,
     "pelvar: render: cannot write 'link.wav': File too large\n",
     {{"link.wav", After::Link}, {"target.wav", After::Unchanged}},
     Stop::Never,
     0,
     64 << 10},
    {"AFolderInTheWay",
     {"sonvel", "render", "-q", "song.mid", "blocker/out.wav"},
     1,
     "sonvel: render: cannot write 'blocker/out.wav': Not a directory\n",
     {{"blocker", After::Unchanged}}},
    {"AFileInTheWayOfAFolder",
     {"sonvel", "render", "-q", "song.mid", "new/blocker/x/out.wav", "-s", "1"},
     0,
     "",
     {{"new/blocker/x/out.wav", After::WholeSound}}},
    {"AFolderAsOut",
     {"sonvel", "render", "-q", "song.mid", "folder.wav"},
     1,
     "sonvel: render: cannot write 'folder.wav': Is a directory\n"},
    {"ADeviceThatIsFull",
     {"sonvel", "render", "-q", "song.mid", "full", "--format=flac"},
     1,
     "sonvel: render: cannot write 'full': No space left on device\n",
     {{"full", After::Device}},
     Stop::Never,
     0,
     0,
     false,
     true},
    {"StandardOutputThatIsFull",
     {"sonvel", "render", "-q", "song.mid", "-", "--format=ogg"},
     1,
     "sonvel: render: cannot write to standard output: File too large\n",
     {},
     Stop::Never,
     0,
     16 << 10,
     true},
};

const Case kWritten[] = {
    {"ThroughALinkItStaysALink",
     {"sonvel", "render", "-q", "song.mid", "link.wav", "-s", "1"},
     0,
     "",
     {{"link.wav", After::Link}, {"target.wav", After::WholeSound}}},
    {"NormalisedSilenceStaysSilent",
     {"sonvel", "render", "silent.mid", "out.wav", "--normalise", "-s", "2", "-q"},
     0,
     "sonvel: render: warning: the sound is silent (its peak is below half a 16-bit step), so "
     "it is written as it is, not normalised\n",
     {{"out.wav", After::SilentSound}}},
    {"QuietKeepsTheClippingWarning",
     {"sonvel", "render", "-q", "song.mid", "out.wav", "--gain=60", "-s", "2"},
     0,
     " samples clipped at full scale; a lower --gain avoids it\n",
     {{"out.wav", After::WholeSound}}},
    {"SoundsThatClipWhenSummedSaySo",
     {"pelvar", "render", "-q", "loud.wav", "loud.wav", "out.wav"},
     0,
     " samples of the mix reached full scale, where sounds that summed louder were clipped; a "
     "lower --volume avoids it\n",
     {{"out.wav", After::WholeSound}}},
};

std::string row_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Signals, NoBrokenFile, ::testing::ValuesIn(kSignals), row_name);
INSTANTIATE_TEST_SUITE_P(Refused, NoBrokenFile, ::testing::ValuesIn(kRefused), row_name);
INSTANTIATE_TEST_SUITE_P(Failures, NoBrokenFile, ::testing::ValuesIn(kFailures), row_name);
INSTANTIATE_TEST_SUITE_P(Written, NoBrokenFile, ::testing::ValuesIn(kWritten), row_name);

}  // namespace
}  // namespace tools_test
