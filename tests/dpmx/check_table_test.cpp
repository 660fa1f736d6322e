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
  // Filled by pelvar_view alone; a song has no slot, so sonvel_view leaves it false.
  bool slotEmpty = false;
  bool archiveOpen = false;
};

// A modifiable copy with its terminating zero, because the plug-ins take the locator as a plain
// char pointer and c_str() gives a const one.
std::vector<char> writable(const std::string& text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  return copy;
}

// Plays a script's first song request: init, one load that carries the locator, then exit. The
// simulated platform is declared first so that it outlives the plug-in that uses its services.
PluginView sonvel_view(const std::string& request, const std::string& locator) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  sonvel.init();
  std::vector<char> text = writable(locator);
  PluginView view;
  view.result = sonvel.load(request.c_str(), 3, text.data());
  // Read before exit, so it tells what the load did to the archive and not what is left after
  // shutdown.
  view.archiveOpen = sonvel.archive().state().isOpen == 1;
  sonvel.exit();
  return view;
}

// The sound counterpart of sonvel_view. Here the locator goes in once, with ds_init, and the load
// that follows carries just the request and a slot number.
PluginView pelvar_view(const std::string& request, const std::string& locator) {
  platform::sim::SimPlatform sim;
  sound::Pelvar pelvar(sim.services());
  std::vector<char> text = writable(locator);
  std::uint8_t window[64] = {};
  // Checked so that a failed start is not mistaken for a failed load. It must give 0 for cases
  // without an archive too.
  EXPECT_EQ(pelvar.ds_init(window, 0, 0, text.data()), 0);
  PluginView view;
  view.result = pelvar.ds_load(request.c_str(), 5);
  // Looks at slot 5, the one the load above was given; the two numbers must change together.
  view.slotEmpty = pelvar.state().slotInUse[5] == 0;
  view.archiveOpen = pelvar.archive().state().isOpen == 1;
  return view;
}

// One row of the table. The three helpers below fill it by position, so a field that is added or
// moved here has to be matched in each of their return statements.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest requires.
  const char* id;
  Files files;
  std::vector<std::string> operands;
  // The item the line is about; empty for the archive's own line.
  std::string item;
  // The problem's code as the report holds it; together with the item's name it picks the line to
  // compare.
  const char* code;
  Severity severity;
  // The plug-in whose result stands beside the line, with the request a
  // script makes; for the archive's own line, whether the plug-in opens it.
  Kind plugin;
  // What the plug-in is asked for. An archive's own line needs a request too, since a song's load
  // is what makes the plug-in open the archive.
  std::string request;
  bool archiveOpens = true;
  const char* words = "";  // what the line must say: its reason or its fix
  // Left at its default, it sets no limit that a case relies on; the two too-long cases give their
  // own.
  dpmx_check::Limits limits = {};
};

// A failing case is named by its id, not dumped as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.id; }

// 100 frames of 16-bit mono, so 200 bytes of samples. This and the constants below must stay above
// kCases: objects in one source file are initialised in the order they are defined, and the table
// copies them while it is built.
const Bytes kSound = a_sound();
// 60 characters, and "/g.dpmx" adds 7: the path is 67 characters before any comma, past the 63
// that the plug-ins take.
const std::string kLongFolder(60, 'd');

// Changes one byte of a well-formed file to give it a single fault; at must lie within the bytes,
// as the index is not checked. In a song, byte 7 is the low byte of the header's length, so
// setting it to 8 declares 8 bytes instead of 6. In a fmt chunk's body, byte 12 is the low byte of
// the block alignment, where 3 replaces the right value of 4.
Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// A file checked alone under its own name: a song when it ends in .mid.
Case file_case(const char* id, const std::string& name, const Bytes& bytes, const char* code,
               Severity severity, const char* words, dpmx_check::Limits limits = {}) {
  // The kind also chooses which plug-in is run beside the check, so a song's test file has to end
  // in lower-case .mid; any other name goes to the sound plug-in.
  const Kind kind = name.ends_with(".mid") ? Kind::Song : Kind::Sound;
  Files files;
  // Empty bytes mean that no file is written at all, which is how the two missing-file cases are
  // made. A file of zero length cannot be expressed through this helper.
  if (!bytes.empty()) files.push_back({name, bytes});
  // The name serves as operand, as the item looked for and as the request, so check and plug-in
  // are asked about the same file.
  return {id, files, {name}, name, code, severity, kind, name, true, words, limits};
}

// The archive g.dpmx, and files beside it, checked with the disk files given;
// the line is about `item`, which the script requests by that name.
Case archive_case(const char* id, const std::vector<RawEntry>& entries, const std::string& item,
                  const char* code, Severity severity, Kind kind, const char* words,
                  const Files& beside = {}, const std::vector<std::string>& alsoChecked = {}) {
  // Offsets in the entries count from the data area, which begins after the 16-byte header and 32
  // bytes for each entry. With one entry that is byte 48, so an offset of -48 points at byte 0,
  // inside the header, and -1000 lies before the file. Entries without an offset are laid back to
  // back.
  Files files = {{"g.dpmx", raw_archive(entries)}};
  // Files beside the archive are written but not checked unless alsoChecked names them. That lets
  // a case have a disk file the plug-in falls back on without an item for it in the report.
  files.insert(files.end(), beside.begin(), beside.end());
  // The ",0" keeps the locator-no-comma warning out of these cases.
  std::vector<std::string> operands = {"g.dpmx,0"};
  operands.insert(operands.end(), alsoChecked.begin(), alsoChecked.end());
  return {id, files, operands, item, code, severity, kind, item, true, words};
}

// The archive's own line, with whether the plug-in opens the archive.
Case locator_case(const char* id, const Files& files, const std::string& operand, const char* code,
                  Severity severity, bool opens, const char* words) {
  // The empty item marks the row as the archive's own line. The song plug-in is run for its
  // opening of the archive; what its load returns is not compared.
  return {id, files, {operand}, "", code, severity, Kind::Song, "song.mid", opens, words};
}

// A sound archive of one entry, used by the two cases whose fault lies in the locator and not in
// the file.
const Files kOneSong = {{"g.dpmx", raw_archive({{"song.mid", a_song()}})}};

// Most rows differ from a loadable file in one respect. A few numbers: the one-note song is 34
// bytes (14 of header, 8 of track header, 12 of events), so a second track's first event starts at
// byte 42 and its data byte, after the delta, is byte 43. A fmt chunk cut to 14 bytes is followed
// by the letters "da" of the next chunk, 0x64 and 0x61, which read as a little-endian sample size
// give 24932 bits. The delta 8F FF FF FF 7F decodes to 2^32 - 1, beyond the limit of 2^31.
const std::vector<Case> kCases = {
    // The archive and its locator.
    locator_case("LocatorTooLong",
                 {{kLongFolder + "/g.dpmx", raw_archive({{"song.mid", a_song()}})}},
                 kLongFolder + "/g.dpmx,0", "locator-too-long", Severity::Error, false,
                 "the plug-ins take at most 63"),
    locator_case("LocatorWithoutComma", kOneSong, "g.dpmx", "locator-no-comma", Severity::Warning,
                 true, "'g.dpmx,0'"),
    locator_case("ArchiveNotAtItsOffset", kOneSong, "g.dpmx,4", "archive-not-opened",
                 Severity::Error, false, "not 'DPMX'"),
    locator_case("NegativeEntryCount", {{"g.dpmx", raw_archive({{"song.mid", a_song()}}, -1)}},
                 "g.dpmx,0", "negative-count", Severity::Error, true, "no request finds anything"),
    locator_case("NoEntries", {{"g.dpmx", raw_archive({})}}, "g.dpmx,0", "no-entries",
                 Severity::Warning, true, "holds no entry"),
    locator_case("DirectoryCutShort", {{"g.dpmx", raw_archive({{"song.mid", a_song()}}, 50)}},
                 "g.dpmx,0", "cut-short", Severity::Error, true, "the rest are never found"),

    // Names that are never found.
    archive_case("UpperCaseName", {{"Song.mid", a_song()}}, "Song.mid", "upper-case-name",
                 Severity::Error, Kind::Song, "store the name in lower case"),
    archive_case("UpperCaseNameReadFromDisk", {{"Song.mid", a_song()}}, "Song.mid",
                 "upper-case-name", Severity::Error, Kind::Song,
                 "reads the disk file 'Song.mid' instead", {{"Song.mid", a_song()}}),
    archive_case("UpperCaseNameFindsAnother", {{"Boom.wav", a_sound(2)}, {"boom.wav", kSound}},
                 "Boom.wav", "upper-case-name", Severity::Error, Kind::Sound,
                 "finds the entry 'boom.wav' instead"),
    archive_case("NameOf24Characters", {{"a_name_of_24_characters!", kSound}},
                 "a_name_of_24_characters!", "name-too-long", Severity::Error, Kind::Sound,
                 "at most 23"),
    archive_case("SecondEntryOfAName", {{"a.wav", kSound}, {"a.wav", a_sound(1, 11025)}}, "a.wav",
                 "duplicate-name", Severity::Error, Kind::Sound, "entry 1 has the same name"),
    archive_case("SecondEntryOfANameWithTheSameBytes", {{"a.wav", kSound}, {"a.wav", kSound, 0}},
                 "a.wav", "duplicate-name", Severity::Warning, Kind::Sound,
                 "one of them is enough"),
    archive_case("DataBeforeTheFile", {{"a.wav", kSound, -1000}}, "a.wav", "not-found",
                 Severity::Error, Kind::Sound, "before the start of the file"),

    // Where the entries' bytes lie.
    archive_case("NegativeSize", {{"a.wav", kSound, 0, -5}}, "a.wav", "negative-size",
                 Severity::Error, Kind::Sound, "below 0"),
    archive_case("PastTheEndOfTheFile", {{"a.wav", kSound, 0, 100000}}, "a.wav", "past-end",
                 Severity::Error, Kind::Sound, "run past the end of the file"),
    archive_case("OverlappingEntries", {{"a.wav", kSound}, {"b.wav", kSound, 10, 50}}, "b.wav",
                 "overlap", Severity::Warning, Kind::Sound, "overlap those of entry 1, 'a.wav'"),
    archive_case("EntryInsideTheDirectory", {{"a.wav", kSound, -48}}, "a.wav", "overlap",
                 Severity::Warning, Kind::Sound, "header or directory"),
    archive_case("EmptySongEntry", {{"e.mid", {}}, {"s.mid", a_song()}}, "e.mid", "empty-entry",
                 Severity::Error, Kind::Song, "bytes that follow it"),
    archive_case("SongRunsPastItsEntry",
                 {{"a.mid", a_song(), std::nullopt, 20}, {"b.wav", kSound, 20}}, "a.mid",
                 "past-entry", Severity::Error, Kind::Song, "its entry holds 20 bytes"),
    archive_case("EmptySoundEntryReadFromDisk", {{"e.wav", {}}}, "e.wav", "empty-entry",
                 Severity::Warning, Kind::Sound, "reads the disk file", {{"e.wav", kSound}}),

    // Disk files beside the archive.
    archive_case("DiskFileShadowed", {{"a.wav", kSound}}, "A.WAV", "shadowed", Severity::Warning,
                 Kind::Sound, "entry 'a.wav'", {{"A.WAV", a_sound(2)}}, {"A.WAV"}),
    archive_case("DiskFileShadowsAnEntryNeverFound", {{"Boom.wav", kSound}}, "Boom.wav",
                 "shadows-entry", Severity::Warning, Kind::Sound, "is never found",
                 {{"Boom.wav", a_sound(2)}}, {"Boom.wav"}),
    archive_case("DiskFileShadowsAnEmptyEntry", {{"boom.wav", {}}}, "Boom.wav", "shadows-entry",
                 Severity::Warning, Kind::Sound, "but is empty", {{"Boom.wav", a_sound(2)}},
                 {"Boom.wav"}),

    // Songs.
    file_case("SongMissing", "absent.mid", {}, "not-midi", Severity::Error, "cannot be opened"),
    file_case("SongIsNoMidiFile", "s.mid", riff({chunk("data", sized(4))}), "not-midi",
              Severity::Error, "begins with 'RIFF'"),
    file_case("HeaderChunkOf8Bytes", "s.mid", with_byte(concat({a_song(), {0, 0}}), 7, 8),
              "not-midi", Severity::Error, "only a header of 6"),
    file_case("Format3", "s.mid", smf(3, 96, {one_note()}), "not-midi", Severity::Error,
              "only 0, 1 and 2 load"),
    file_case("Format0WithTwoTracks", "s.mid", smf(0, 96, {one_note(), one_note()}), "not-midi",
              Severity::Error, "format 0 holds exactly one"),
    file_case("ChunkOfAnotherKind", "s.mid",
              claiming_tracks(concat({smf(1, 96, {}), chunk("XFIH", {}), one_note()}), 1),
              "not-midi", Severity::Error, "skips no chunk of another kind"),
    file_case("TrackOf16MiB", "s.mid",
              concat({claiming_tracks(smf(0, 96, {}), 1), {'M', 'T', 'r', 'k', 1, 0, 0, 0}}),
              "not-midi", Severity::Error, "16 MiB or more"),
    file_case("TrackMissing", "s.mid", claiming_tracks(smf(1, 96, {one_note()}), 2), "bad-track",
              Severity::Error, "track 2 of 2 is missing"),
    file_case(
        "TrackCutShort", "s.mid",
        concat({claiming_tracks(smf(0, 96, {}), 1), {'M', 'T', 'r', 'k', 0, 0, 0, 20, 0, 0x90}}),
        "bad-track", Severity::Error, "declares 20 bytes but only 2 follow"),
    file_case("EventPastTheTrack", "s.mid", smf(0, 96, {track({0x00, 0x90, 0x3C})}), "bad-track",
              Severity::Error,
              "the event at byte 22 does not decode: its message 0x90 runs past the end of the "
              "track's data (bytes 22 to 24)"),
    file_case("DeltaOf2To31Ticks", "s.mid",
              smf(0, 96, {track({0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40})}), "bad-track",
              Severity::Error, "2^31 ticks or more"),
    file_case("DivisionZero", "s.mid", smf(0, 0, {one_note()}), "no-division", Severity::Error,
              "all at once"),
    file_case("SmpteDivision", "s.mid", smf(0, 0xE728, {one_note()}), "smpte-division",
              Severity::Warning, "25 frames a second and 40 ticks a frame"),
    file_case("Format2", "s.mid", smf(2, 96, {one_note(), one_note()}), "format-2",
              Severity::Warning, "plays them all at once"),
    file_case("TrackWithoutStatusByte", "s.mid",
              smf(1, 96, {one_note(), track({0x00, 0x3C, 0x64, 0x60, 0x3C, 0x00})}),
              "no-status-byte", Severity::Warning,
              "track 2 of 2 begins with a data byte (at byte 43)"),
    file_case("SongWithoutNotes", "s.mid",
              smf(0, 96, {track({0x00, 0xB0, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00})}), "no-note",
              Severity::Warning, "ends before its first note"),
    file_case("SongLongerThanTheLimit", "s.mid", a_song(), "too-long", Severity::Warning,
              "longer than the limit of 0.300 s", {300, std::nullopt}),

    // Sounds.
    file_case("SoundMissing", "absent.wav", {}, "missing", Severity::Error, "cannot be opened"),
    file_case("SoundOfFiveBytes", "w.wav", {'h', 'e', 'l', 'l', 'o'}, "not-wave", Severity::Error,
              "fewer than a WAVE file's 12-byte header"),
    file_case("RiffOfAnotherForm", "w.wav", riff({chunk("data", sized(4))}, -1, "RIFF", "AVI "),
              "not-wave", Severity::Error, "'AVI ', not 'WAVE'"),
    file_case(
        "FmtChunkOf12Bytes", "w.wav",
        riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 12)), chunk("data", sized(8))}),
        "not-wave", Severity::Error, "fewer than the 14"),
    file_case("NoDataChunk", "w.wav",
              riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("LIST", sized(6))}), "not-wave",
              Severity::Error, "no data chunk"),
    file_case("EmptyDataBeforeFmt", "w.wav",
              riff({chunk("data", {}), chunk("fmt ", pcm_format(1, 22050, 16))}), "not-wave",
              Severity::Error, "only data chunk is empty"),
    file_case("Pcm24Bits", "w.wav", a_sound(2, 44100, 24), "device-refuses-format", Severity::Error,
              "24-bit PCM, stereo, 44100 Hz: convert it to 16-bit PCM"),
    file_case("FloatingPoint", "w.wav", a_sound(2, 44100, 32, 100, 3), "device-refuses-format",
              Severity::Error, "32-bit floating point, stereo, 44100 Hz: convert it to 16-bit PCM"),
    file_case("SixChannels", "w.wav", a_sound(6, 48000), "device-refuses-format", Severity::Error,
              "6 channels, 48000 Hz: convert it to stereo"),
    file_case("RateOf50Hz", "w.wav", a_sound(1, 50), "device-refuses-format", Severity::Error,
              "convert it to 44100 Hz"),
    file_case("ImaAdpcm", "w.wav", a_sound(1, 22050, 4, 100, 0x11), "device-refuses-format",
              Severity::Error, "IMA ADPCM, mono, 22050 Hz: convert it to 16-bit PCM"),
    file_case("Extensible", "w.wav", a_sound(2, 44100, 16, 100, 0xFFFE), "device-refuses-format",
              Severity::Error,
              "16-bit WAVE_FORMAT_EXTENSIBLE, stereo, 44100 Hz: convert it to 16-bit PCM"),
    file_case(
        "WrongBlockAlignment", "w.wav",
        riff({chunk("fmt ", with_byte(pcm_format(2, 22050, 16), 12, 3)), chunk("data", sized(40))}),
        "device-refuses-format", Severity::Error, "set its block alignment to 4 bytes"),
    file_case(
        "FmtChunkOf14BytesReadInPlace", "w.wav",
        riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 14)), chunk("data", sized(40))}),
        "device-refuses-format", Severity::Error,
        "so it sees 24932-bit PCM, mono, 22050 Hz, which it refuses; write the fmt chunk "
        "whole"),
    file_case("TwoBytesOfSamples", "w.wav", a_sound(1, 22050, 8, 2), "device-refuses-size",
              Severity::Error, "holds 2 bytes"),
    file_case("EmptyDataChunk", "w.wav",
              riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", {})}),
              "device-refuses-size", Severity::Error, "no buffer of 0 bytes"),
    // The two bytes after the 14 of the fmt chunk happen to say 16 bits.
    file_case("FmtChunkOf14BytesThatLoads", "w.wav",
              riff({chunk("fmt ", first_bytes(pcm_format(1, 22050, 16), 14)),
                    chunk("\x10\x00zz", {}), chunk("data", sized(40))}),
              "fmt-in-place", Severity::Warning, "takes 16 bits a sample from them"),
    file_case("DataChunkCutShort", "w.wav",
              riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", sized(200), 400)}),
              "short-data", Severity::Warning, "says 400 bytes but only 200 follow"),
    file_case("SoundLongerThanTheLimit", "w.wav", a_sound(1, 8000, 8, 8000), "too-long",
              Severity::Warning, "lasts 1.000 s, longer than the limit of 0.500 s",
              {std::nullopt, 500}),
};

// ScratchDir is already a GoogleTest fixture, so just the parameter interface is added;
// TestWithParam would bring in a second Test base. Each case gets its own empty working directory,
// which is why the rows can reuse names such as g.dpmx and w.wav.
class CheckTable : public archive_test::ScratchDir, public ::testing::WithParamInterface<Case> {
 protected:
  void write_files(const Files& files) {
    for (const auto& [name, bytes] : files) {
      const std::filesystem::path path(name);
      // A plain name has an empty parent path, which is no directory to create. The case with the
      // long folder name is the one that needs this.
      if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
      write(name, bytes);
    }
  }
};

// Runs the check and the plug-in on the same files, finds the expected line in the report, and
// compares its severity, its words and the result the check predicts with what the plug-in gave.
TEST_P(CheckTable, LineStandsBesideThePluginsOwnResult) {
  const Case& c = GetParam();
  // Must come before the operands are sorted, because an operand without a comma is recognised as
  // an archive by reading its header.
  write_files(c.files);
  const dpmx_check::Targets targets = dpmx_check::sort_targets(c.operands, std::nullopt);
  const dpmx_check::Report report = dpmx_check::check_assets(targets, c.limits);
  // The plug-in gets the locator the check settled on, not the raw operand. Cases of a loose file
  // have none and pass an empty string.
  const std::string locator = targets.locator.value_or(std::string());
  const PluginView plugin =
      c.plugin == Kind::Sound ? pelvar_view(c.request, locator) : sonvel_view(c.request, locator);

  const dpmx_check::Problem* found = nullptr;
  // Stays null for the archive's own line, and the item checks further down are skipped on that
  // account.
  const dpmx_check::Item* item = nullptr;
  if (c.item.empty()) {
    ASSERT_TRUE(report.archive.has_value());
    // Other problems beside the expected one are tolerated: a row asserts that its line is
    // present, not that it is alone.
    for (const dpmx_check::Problem& problem : report.archive->problems) {
      if (problem.code == c.code) found = &problem;
    }
    // Ties the check's view to the plug-in's: a locator that is too long or points at the wrong
    // byte must leave the archive closed, while a negative count or a directory cut short still
    // lets it open.
    EXPECT_EQ(plugin.archiveOpen, c.archiveOpens);
  } else {
    for (const dpmx_check::Item& candidate : report.items) {
      for (const dpmx_check::Problem& problem : candidate.problems) {
        // The name alone would be ambiguous. Two entries can both be called a.wav, and Boom.wav
        // can be an entry and a disk file at once, so the code decides which item is meant.
        if (candidate.name == c.item && problem.code == c.code) {
          found = &problem;
          item = &candidate;
        }
      }
    }
  }
  // Has to stop the test here, since the lines below read through the pointer.
  ASSERT_NE(found, nullptr) << "no '" << c.code << "' line";
  EXPECT_EQ(found->severity, c.severity);
  // Matches a part of the text, so the rest of a message can be reworded without touching the
  // table.
  EXPECT_NE(found->text.find(c.words), std::string::npos) << found->text;
  // Asserted in one direction. A row that expects a warning may still belong to a failing report:
  // when Boom.wav on disk shadows an entry that is never found, that entry has an error of its
  // own.
  if (c.severity == Severity::Error) {
    EXPECT_TRUE(report.fails());
  }
  if (item == nullptr) return;
  // Stops before the optional is read, and shows the report's line for the item if the check gave
  // no result.
  ASSERT_TRUE(item->result.has_value()) << dpmx_check::problem_line(*item, *found);
  // The exact number is compared, not just success or failure, so a different error code from the
  // plug-in fails the row.
  EXPECT_EQ(*item->result, plugin.result) << dpmx_check::problem_line(*item, *found);
  if (c.plugin == Kind::Sound) {
    EXPECT_EQ(item->slotEmpty, plugin.slotEmpty);
  }
  // Whatever the plug-in fails to load, the check calls an error.
  const bool pluginFails = c.plugin == Kind::Sound ? plugin.slotEmpty : plugin.result != 0;
  // A sound counts as failed when its slot stayed empty, a song when its result is not 0. The
  // reverse is not asserted: a request for Boom.wav can load the entry boom.wav, and the check
  // still calls that an error because the wrong sound is found.
  if (pluginFails) {
    EXPECT_EQ(item->verdict(), Severity::Error);
  }
}

INSTANTIATE_TEST_SUITE_P(Problems, CheckTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // Names each test by its row's id in place of a running number, so a
                           // row can be picked with a filter and keeps its name when others are
                           // inserted.
                           return param.param.id;
                         });

using CheckFine = archive_test::ScratchDir;

// A fine song and sound, in the archive and on disk: no line but their "ok".
TEST_F(CheckFine, SongsAndSoundsGiveNoProblem) {
  // The control for the table: names in lower case, a locator with its comma and formats the
  // device takes, so none of the rules above should apply.
  write("g.dpmx", raw_archive({{"song.mid", a_song()}, {"shot.wav", a_sound()}}));
  write("loose.mid", a_song());
  write("loose.wav", a_sound(2, 44100, 8));
  // Default limits are passed, so nothing is reported for its length.
  const dpmx_check::Report report = dpmx_check::check_assets(
      dpmx_check::sort_targets({"g.dpmx,0", "loose.mid", "loose.wav"}, std::nullopt), {});
  // Two entries and two disk files. It also guards the fixed indexes below, which rely on entries
  // coming before files.
  ASSERT_EQ(report.items.size(), 4u);
  EXPECT_TRUE(report.archive->problems.empty());
  for (const dpmx_check::Item& item : report.items) {
    // The message reads the first problem, which exists just when the expectation fails;
    // GoogleTest evaluates what is streamed in that case alone.
    EXPECT_TRUE(item.problems.empty())
        << item.name << ": " << dpmx_check::problem_line(item, item.problems.front());
  }
  EXPECT_FALSE(report.fails());
  // Entries are compared with the plug-ins as in the table, so "fine" means the result they give
  // and not merely the absence of a problem.
  EXPECT_EQ(report.items[0].result, sonvel_view("song.mid", "g.dpmx,0").result);
  EXPECT_EQ(report.items[1].result, pelvar_view("shot.wav", "g.dpmx,0").result);
  // 100 frames of 2 bytes make 200 bytes, and 100 / 22050 is 0.00453 s, shown as 0.004.
  EXPECT_EQ(report.items[1].about, "a buffer of 200 bytes, 16-bit PCM, mono, 22050 Hz, 0.004 s");
  EXPECT_NE(report.items[2].about.find("format 0, 1 track, 96 ticks a quarter note; plays for"),
            std::string::npos);
}

}  // namespace
}  // namespace dpmx_test
