// One case per problem `dpmx check` finds: a crafted archive, folder or file,
// the line the check gives, and beside it what the plug-in itself gives for
// the same request on a fresh instance, so that the check cannot drift from
// what the plug-ins do.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dpmx/asset_check.hpp"
#include "dpmx/check_report.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "sound/pelvar_instance.hpp"
#include "tests/archive/scratch_dir.hpp"
#include "tests/dpmx/check_fixtures.hpp"

namespace dpmx_test {
namespace {

using dpmx_check::Kind;
using dpmx_check::Severity;
using dpmx_check::Source;

// What the plug-in gives for one request with one locator, as a script's
// first calls on a freshly loaded plug-in.
struct PluginView {
  std::int32_t result = 0;
  bool slotEmpty = false;
  bool archiveOpen = false;
};

std::vector<char> writable(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

PluginView sonvel_view(const std::string& request, const std::string& locator) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  sonvel.init();
  std::vector<char> text = writable(locator);
  PluginView view;
  view.result = sonvel.load(request.c_str(), 3, text.data());
  view.archiveOpen = sonvel.archive().state().isOpen == 1;
  sonvel.exit();
  return view;
}

PluginView pelvar_view(const std::string& request, const std::string& locator) {
  platform::sim::SimPlatform sim;
  sound::Pelvar pelvar(sim.services());
  std::vector<char> text = writable(locator);
  std::uint8_t window[64] = {};
  EXPECT_EQ(pelvar.ds_init(window, 0, 0, text.data()), 0);
  PluginView view;
  view.result = pelvar.ds_load(request.c_str(), 5);
  view.slotEmpty = pelvar.state().slotInUse[5] == 0;
  view.archiveOpen = pelvar.archive().state().isOpen == 1;
  return view;
}

struct Case {
  const char* id;
  Files files;
  std::vector<std::string> operands;
  // The item the line is about; empty for the archive's own line.
  std::string item;
  const char* code;
  Severity severity;
  // The plug-in whose result stands beside the line, with the request a
  // script makes; for the archive's own line, whether the plug-in opens it.
  Kind plugin;
  std::string request;
  bool archiveOpens = true;
  const char* words = "";  // what the line must say: its reason or its fix
  dpmx_check::Limits limits = {};
};

// A failing case is named by its id, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.id; }

const Bytes kSound = a_sound();
const std::string kLongFolder(60, 'd');

Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

const std::vector<Case> kCases = {
    // The archive and its locator.
    {"LocatorTooLong",
     {{kLongFolder + "/g.dpmx", raw_archive({{"song.mid", a_song()}})}},
     {kLongFolder + "/g.dpmx,0"},
     "",
     "locator-too-long",
     Severity::Error,
     Kind::Other,
     "song.mid",
     false,
     "the plug-ins take at most 63"},
    {"LocatorWithoutComma",
     {{"g.dpmx", raw_archive({{"song.mid", a_song()}})}},
     {"g.dpmx"},
     "",
     "locator-no-comma",
     Severity::Warning,
     Kind::Other,
     "song.mid",
     true,
     "'g.dpmx,0'"},
    {"ArchiveNotAtItsOffset",
     {{"g.dpmx", raw_archive({{"song.mid", a_song()}})}},
     {"g.dpmx,4"},
     "",
     "archive-not-opened",
     Severity::Error,
     Kind::Other,
     "song.mid",
     false,
     "not 'DPMX'"},
    {"NegativeEntryCount",
     {{"g.dpmx", raw_archive({{"song.mid", a_song()}}, -1)}},
     {"g.dpmx,0"},
     "",
     "negative-count",
     Severity::Error,
     Kind::Song,
     "song.mid",
     true,
     "no request finds anything"},
    {"NoEntries",
     {{"g.dpmx", raw_archive({})}},
     {"g.dpmx,0"},
     "",
     "no-entries",
     Severity::Warning,
     Kind::Other,
     "song.mid",
     true,
     "holds no entry"},
    {"DirectoryCutShort",
     {{"g.dpmx", raw_archive({{"song.mid", a_song()}}, 50)}},
     {"g.dpmx,0"},
     "",
     "cut-short",
     Severity::Error,
     Kind::Song,
     "song.mid",
     true,
     "the rest are never found"},

    // Names that are never found.
    {"UpperCaseName",
     {{"g.dpmx", raw_archive({{"Song.mid", a_song()}})}},
     {"g.dpmx,0"},
     "Song.mid",
     "upper-case-name",
     Severity::Error,
     Kind::Song,
     "Song.mid",
     true,
     "store the name in lower case"},
    {"UpperCaseNameReadFromDisk",
     {{"g.dpmx", raw_archive({{"Song.mid", a_song()}})}, {"Song.mid", a_song()}},
     {"g.dpmx,0"},
     "Song.mid",
     "upper-case-name",
     Severity::Error,
     Kind::Song,
     "Song.mid",
     true,
     "reads the disk file 'Song.mid' instead"},
    {"UpperCaseNameFindsAnother",
     {{"g.dpmx", raw_archive({{"Boom.wav", a_sound(2)}, {"boom.wav", kSound}})}},
     {"g.dpmx,0"},
     "Boom.wav",
     "upper-case-name",
     Severity::Error,
     Kind::Sound,
     "Boom.wav",
     true,
     "finds the entry 'boom.wav' instead"},
    {"NameOf24Characters",
     {{"g.dpmx", raw_archive({{"a_name_of_24_characters!", kSound}})}},
     {"g.dpmx,0"},
     "a_name_of_24_characters!",
     "name-too-long",
     Severity::Error,
     Kind::Sound,
     "a_name_of_24_characters!",
     true,
     "at most 23"},
    {"SecondEntryOfAName",
     {{"g.dpmx", raw_archive({{"a.wav", kSound}, {"a.wav", a_sound(1, 11025)}})}},
     {"g.dpmx,0"},
     "a.wav",
     "duplicate-name",
     Severity::Error,
     Kind::Sound,
     "a.wav",
     true,
     "entry 1 has the same name"},
    {"SecondEntryOfANameWithTheSameBytes",
     {{"g.dpmx", raw_archive({{"a.wav", kSound}, {"a.wav", kSound, 0}})}},
     {"g.dpmx,0"},
     "a.wav",
     "duplicate-name",
     Severity::Warning,
     Kind::Sound,
     "a.wav",
     true,
     "one of them is enough"},
    {"DataBeforeTheFile",
     {{"g.dpmx", raw_archive({{"a.wav", kSound, -1000}})}},
     {"g.dpmx,0"},
     "a.wav",
     "not-found",
     Severity::Error,
     Kind::Sound,
     "a.wav",
     true,
     "before the start of the file"},

    // Where the entries' bytes lie.
    {"NegativeSize",
     {{"g.dpmx", raw_archive({{"a.wav", kSound, 0, -5}})}},
     {"g.dpmx,0"},
     "a.wav",
     "negative-size",
     Severity::Error,
     Kind::Sound,
     "a.wav",
     true,
     "below 0"},
    {"PastTheEndOfTheFile",
     {{"g.dpmx", raw_archive({{"a.wav", kSound, 0, 100000}})}},
     {"g.dpmx,0"},
     "a.wav",
     "past-end",
     Severity::Error,
     Kind::Sound,
     "a.wav",
     true,
     "run past the end of the file"},
    {"OverlappingEntries",
     {{"g.dpmx", raw_archive({{"a.wav", kSound}, {"b.wav", kSound, 10, 50}})}},
     {"g.dpmx,0"},
     "b.wav",
     "overlap",
     Severity::Warning,
     Kind::Sound,
     "b.wav",
     true,
     "overlap those of entry 1, 'a.wav'"},
    {"EntryInsideTheDirectory",
     {{"g.dpmx", raw_archive({{"a.wav", kSound, -48}})}},
     {"g.dpmx,0"},
     "a.wav",
     "overlap",
     Severity::Warning,
     Kind::Sound,
     "a.wav",
     true,
     "header or directory"},
    {"EmptySongEntry",
     {{"g.dpmx", raw_archive({{"e.mid", {}}, {"s.mid", a_song()}})}},
     {"g.dpmx,0"},
     "e.mid",
     "empty-entry",
     Severity::Error,
     Kind::Song,
     "e.mid",
     true,
     "bytes that follow it"},
    {"SongRunsPastItsEntry",
     {{"g.dpmx", raw_archive({{"a.mid", a_song(), std::nullopt, 20}, {"b.wav", kSound, 20}})}},
     {"g.dpmx,0"},
     "a.mid",
     "past-entry",
     Severity::Error,
     Kind::Song,
     "a.mid",
     true,
     "its entry holds 20 bytes"},
    {"EmptySoundEntryReadFromDisk",
     {{"g.dpmx", raw_archive({{"e.wav", {}}})}, {"e.wav", kSound}},
     {"g.dpmx,0"},
     "e.wav",
     "empty-entry",
     Severity::Warning,
     Kind::Sound,
     "e.wav",
     true,
     "reads the disk file"},

    // Disk files beside the archive.
    {"DiskFileShadowed",
     {{"g.dpmx", raw_archive({{"a.wav", kSound}})}, {"A.WAV", a_sound(2)}},
     {"g.dpmx,0", "A.WAV"},
     "A.WAV",
     "shadowed",
     Severity::Warning,
     Kind::Sound,
     "A.WAV",
     true,
     "entry 'a.wav'"},
    {"DiskFileShadowsAnEntryNeverFound",
     {{"g.dpmx", raw_archive({{"Boom.wav", kSound}})}, {"Boom.wav", a_sound(2)}},
     {"g.dpmx,0", "Boom.wav"},
     "Boom.wav",
     "shadows-entry",
     Severity::Warning,
     Kind::Sound,
     "Boom.wav",
     true,
     "is never found"},
    {"DiskFileShadowsAnEmptyEntry",
     {{"g.dpmx", raw_archive({{"boom.wav", {}}})}, {"Boom.wav", a_sound(2)}},
     {"g.dpmx,0", "Boom.wav"},
     "Boom.wav",
     "shadows-entry",
     Severity::Warning,
     Kind::Sound,
     "Boom.wav",
     true,
     "but is empty"},

    // Songs.
    {"SongMissing",
     {},
     {"absent.mid"},
     "absent.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "absent.mid",
     true,
     "cannot be opened"},
    {"SongIsNoMidiFile",
     {{"s.mid", riff({chunk("data", sized(4))})}},
     {"s.mid"},
     "s.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "begins with 'RIFF'"},
    {"HeaderChunkOf8Bytes",
     {{"s.mid", with_byte(concat({a_song(), {0, 0}}), 7, 8)}},
     {"s.mid"},
     "s.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "only a header of 6"},
    {"Format3",
     {{"s.mid", smf(3, 96, {one_note()})}},
     {"s.mid"},
     "s.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "only 0, 1 and 2 load"},
    {"Format0WithTwoTracks",
     {{"s.mid", smf(0, 96, {one_note(), one_note()})}},
     {"s.mid"},
     "s.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "format 0 holds exactly one"},
    {"ChunkOfAnotherKind",
     {{"s.mid", claiming_tracks(concat({smf(1, 96, {}), chunk("XFIH", {}), one_note()}), 1)}},
     {"s.mid"},
     "s.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "skips no chunk of another kind"},
    {"TrackOf16MiB",
     {{"s.mid", concat({claiming_tracks(smf(0, 96, {}), 1), {'M', 'T', 'r', 'k', 1, 0, 0, 0}})}},
     {"s.mid"},
     "s.mid",
     "not-midi",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "16 MiB or more"},
    {"TrackMissing",
     {{"s.mid", claiming_tracks(smf(1, 96, {one_note()}), 2)}},
     {"s.mid"},
     "s.mid",
     "bad-track",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "track 2 of 2 is missing"},
    {"TrackCutShort",
     {{"s.mid",
       concat({claiming_tracks(smf(0, 96, {}), 1), {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0, 0x90}})}},
     {"s.mid"},
     "s.mid",
     "bad-track",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "declares 20 bytes but only 2 follow"},
    {"EventPastTheTrack",
     {{"s.mid", smf(0, 96, {track({0x00, 0x90, 0x3C})})}},
     {"s.mid"},
     "s.mid",
     "bad-track",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "the event at byte 22 does not decode: its message 0x90 runs past the end of the track's "
     "data (bytes 22 to 24)"},
    {"DeltaOf2To31Ticks",
     {{"s.mid", smf(0, 96, {track({0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40})})}},
     {"s.mid"},
     "s.mid",
     "bad-track",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "2^31 ticks or more"},
    {"DivisionZero",
     {{"s.mid", smf(0, 0, {one_note()})}},
     {"s.mid"},
     "s.mid",
     "no-division",
     Severity::Error,
     Kind::Song,
     "s.mid",
     true,
     "all at once"},
    {"SmpteDivision",
     {{"s.mid", smf(0, 0xE728, {one_note()})}},
     {"s.mid"},
     "s.mid",
     "smpte-division",
     Severity::Warning,
     Kind::Song,
     "s.mid",
     true,
     "25 frames a second and 40 ticks a frame"},
    {"Format2",
     {{"s.mid", smf(2, 96, {one_note(), one_note()})}},
     {"s.mid"},
     "s.mid",
     "format-2",
     Severity::Warning,
     Kind::Song,
     "s.mid",
     true,
     "plays them all at once"},
    {"TrackWithoutStatusByte",
     {{"s.mid", smf(1, 96, {one_note(), track({0x00, 0x3C, 0x64, 0x60, 0x3C, 0x00})})}},
     {"s.mid"},
     "s.mid",
     "no-status-byte",
     Severity::Warning,
     Kind::Song,
     "s.mid",
     true,
     "track 2 of 2 begins with a data byte (at byte 43)"},
    {"SongWithoutNotes",
     {{"s.mid", smf(0, 96, {track({0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00})})}},
     {"s.mid"},
     "s.mid",
     "no-note",
     Severity::Warning,
     Kind::Song,
     "s.mid",
     true,
     "ends before its first note"},
    {"SongLongerThanTheLimit",
     {{"s.mid", a_song()}},
     {"s.mid"},
     "s.mid",
     "too-long",
     Severity::Warning,
     Kind::Song,
     "s.mid",
     true,
     "longer than the limit of 0.300 s",
     {300, std::nullopt}},

    // Sounds.
    {"SoundMissing",
     {},
     {"absent.wav"},
     "absent.wav",
     "missing",
     Severity::Error,
     Kind::Sound,
     "absent.wav",
     true,
     "cannot be opened"},
    {"SoundOfFiveBytes",
     {{"w.wav", {'h', 'e', 'l', 'l', 'o'}}},
     {"w.wav"},
     "w.wav",
     "not-wave",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "fewer than a WAVE file's 12-byte header"},
    {"RiffOfAnotherForm",
     {{"w.wav", riff({chunk("data", sized(4))}, -1, "RIFF", "AVI ")}},
     {"w.wav"},
     "w.wav",
     "not-wave",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "'AVI ', not 'WAVE'"},
    {"FmtChunkOf12Bytes",
     {{"w.wav",
       riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 12)), chunk("data", sized(8))})}},
     {"w.wav"},
     "w.wav",
     "not-wave",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "fewer than the 14"},
    {"NoDataChunk",
     {{"w.wav", riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("LIST", sized(6))})}},
     {"w.wav"},
     "w.wav",
     "not-wave",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "no data chunk"},
    {"EmptyDataBeforeFmt",
     {{"w.wav", riff({chunk("data", {}), chunk("fmt ", pcm_format(1, 22050, 16))})}},
     {"w.wav"},
     "w.wav",
     "not-wave",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "only data chunk is empty"},
    {"Pcm24Bits",
     {{"w.wav", a_sound(2, 44100, 24)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "24-bit PCM, stereo, 44100 Hz: convert it to 16-bit PCM"},
    {"FloatingPoint",
     {{"w.wav", a_sound(2, 44100, 32, 100, 3)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "32-bit floating point, stereo, 44100 Hz: convert it to 16-bit PCM"},
    {"SixChannels",
     {{"w.wav", a_sound(6, 48000)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "6 channels, 48000 Hz: convert it to stereo"},
    {"RateOf50Hz",
     {{"w.wav", a_sound(1, 50)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "convert it to 44100 Hz"},
    {"ImaAdpcm",
     {{"w.wav", a_sound(1, 22050, 4, 100, 0x11)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "IMA ADPCM, mono, 22050 Hz: convert it to 16-bit PCM"},
    {"Extensible",
     {{"w.wav", a_sound(2, 44100, 16, 100, 0xFFFE)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "16-bit WAVE_FORMAT_EXTENSIBLE, stereo, 44100 Hz: convert it to 16-bit PCM"},
    {"WrongBlockAlignment",
     {{"w.wav", riff({chunk("fmt ", with_byte(pcm_format(2, 22050, 16), 12, 3)),
                      chunk("data", sized(40))})}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "set its block alignment to 4 bytes"},
    {"FmtChunkOf14BytesReadInPlace",
     {{"w.wav",
       riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 14)), chunk("data", sized(40))})}},
     {"w.wav"},
     "w.wav",
     "device-refuses-format",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "so it sees 24932-bit PCM, mono, 22050 Hz, which it refuses; write the fmt chunk whole"},
    {"TwoBytesOfSamples",
     {{"w.wav", a_sound(1, 22050, 8, 2)}},
     {"w.wav"},
     "w.wav",
     "device-refuses-size",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "holds 2 bytes"},
    {"EmptyDataChunk",
     {{"w.wav", riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", {})})}},
     {"w.wav"},
     "w.wav",
     "device-refuses-size",
     Severity::Error,
     Kind::Sound,
     "w.wav",
     true,
     "no buffer of 0 bytes"},
    {"FmtChunkOf14BytesThatLoads",
     {{"w.wav", riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 14)),
                      chunk("\x10\x00zz", {}), chunk("data", sized(40))})}},
     {"w.wav"},
     "w.wav",
     "fmt-in-place",
     Severity::Warning,
     Kind::Sound,
     "w.wav",
     true,
     "takes 16 bits a sample from them"},
    {"DataChunkCutShort",
     {{"w.wav", riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", sized(200), 400)})}},
     {"w.wav"},
     "w.wav",
     "short-data",
     Severity::Warning,
     Kind::Sound,
     "w.wav",
     true,
     "says 400 bytes but only 200 follow"},
    {"SoundLongerThanTheLimit",
     {{"w.wav", a_sound(1, 8000, 8, 8000)}},
     {"w.wav"},
     "w.wav",
     "too-long",
     Severity::Warning,
     Kind::Sound,
     "w.wav",
     true,
     "lasts 1.000 s, longer than the limit of 0.500 s",
     {std::nullopt, 500}},
};

class CheckTable : public archive_test::ScratchDir, public ::testing::WithParamInterface<Case> {
 protected:
  void write_files(const Files& files) {
    for (const auto& [name, bytes] : files) {
      const std::filesystem::path path(name);
      if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
      write(name, bytes);
    }
  }
};

TEST_P(CheckTable, LineStandsBesideThePluginsOwnResult) {
  const Case& c = GetParam();
  write_files(c.files);
  const dpmx_check::Targets targets = dpmx_check::sort_targets(c.operands, std::nullopt);
  const dpmx_check::Report report = dpmx_check::check_assets(targets, c.limits);
  const std::string locator = targets.locator.value_or(std::string());
  const PluginView plugin =
      c.plugin == Kind::Sound ? pelvar_view(c.request, locator) : sonvel_view(c.request, locator);

  const dpmx_check::Problem* found = nullptr;
  const dpmx_check::Item* item = nullptr;
  if (c.item.empty()) {
    ASSERT_TRUE(report.archive.has_value());
    for (const dpmx_check::Problem& problem : report.archive->problems) {
      if (problem.code == c.code) found = &problem;
    }
    EXPECT_EQ(plugin.archiveOpen, c.archiveOpens);
  } else {
    for (const dpmx_check::Item& candidate : report.items) {
      for (const dpmx_check::Problem& problem : candidate.problems) {
        if (candidate.name == c.item && problem.code == c.code) {
          found = &problem;
          item = &candidate;
        }
      }
    }
  }
  ASSERT_NE(found, nullptr) << "no '" << c.code << "' line";
  EXPECT_EQ(found->severity, c.severity);
  EXPECT_NE(found->text.find(c.words), std::string::npos) << found->text;
  if (c.severity == Severity::Error) {
    EXPECT_TRUE(report.fails());
  }
  if (item == nullptr) return;
  ASSERT_TRUE(item->result.has_value()) << dpmx_check::problem_line(*item, *found);
  EXPECT_EQ(*item->result, plugin.result) << dpmx_check::problem_line(*item, *found);
  if (c.plugin == Kind::Sound) {
    EXPECT_EQ(item->slotEmpty, plugin.slotEmpty);
  }
  // Whatever the plug-in fails to load, the check calls an error.
  const bool pluginFails = c.plugin == Kind::Sound ? plugin.slotEmpty : plugin.result != 0;
  if (pluginFails) {
    EXPECT_EQ(item->verdict(), Severity::Error);
  }
}

INSTANTIATE_TEST_SUITE_P(Problems, CheckTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return param.param.id;
                         });

using CheckFine = archive_test::ScratchDir;

// A fine song and sound, in the archive and on disk: no line but their "ok".
TEST_F(CheckFine, SongsAndSoundsGiveNoProblem) {
  write("g.dpmx", raw_archive({{"song.mid", a_song()}, {"shot.wav", a_sound()}}));
  write("loose.mid", a_song());
  write("loose.wav", a_sound(2, 44100, 8));
  const dpmx_check::Report report = dpmx_check::check_assets(
      dpmx_check::sort_targets({"g.dpmx,0", "loose.mid", "loose.wav"}, std::nullopt), {});
  ASSERT_EQ(report.items.size(), 4u);
  EXPECT_TRUE(report.archive->problems.empty());
  for (const dpmx_check::Item& item : report.items) {
    EXPECT_TRUE(item.problems.empty())
        << item.name << ": " << dpmx_check::problem_line(item, item.problems.front());
  }
  EXPECT_FALSE(report.fails());
  EXPECT_EQ(report.items[0].result, sonvel_view("song.mid", "g.dpmx,0").result);
  EXPECT_EQ(report.items[1].result, pelvar_view("shot.wav", "g.dpmx,0").result);
  EXPECT_EQ(report.items[1].about, "a buffer of 200 bytes, 16-bit PCM, mono, 22050 Hz, 0.004 s");
  EXPECT_NE(report.items[2].about.find("format 0, 1 track, 96 ticks a quarter note; plays for"),
            std::string::npos);
}

}  // namespace
}  // namespace dpmx_test
