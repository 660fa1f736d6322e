// The check's two outputs, line by line and as JSON, and how its operands are
// sorted into the archive and the disk files.

#include "dpmx/check_report.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dpmx/asset_check.hpp"
#include "tests/archive/scratch_dir.hpp"
#include "tests/dpmx/check_fixtures.hpp"

namespace dpmx_test {
namespace {

using dpmx_check::Item;
using dpmx_check::Kind;
using dpmx_check::Report;
using dpmx_check::Severity;
using dpmx_check::Source;

// Runs print against an anonymous temporary file and gives back what it wrote, so a test can
// compare the output of functions that take a FILE* as one string.
template <typename Print>
std::string printed(Print print) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  print(file);
  // The stream was last written to; repositioning is required before reading from it, and it puts
  // the first fread at the start of the text.
  std::rewind(file);
  std::string text;
  char buffer[512];
  // A short read still counts and a read of 0 bytes ends the loop. The text is appended by count,
  // so a zero byte in the output would not cut it short.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// A report put together by hand, without any file being checked, so both printers are tested apart
// from the check. It holds an item that loads, one that fails and one that has no result. The
// sound and notes.txt leave source at its default, which prints as "file"; notes.txt leaves kind
// alone too, which prints as "other".
Report two_items() {
  Report report;
  // Two entries put the data area at 16 + 2 * 32 = 80, header and directory together.
  report.archive = dpmx_check::ArchivePart{"g.dpmx", 2, 80, {}};
  report.archive->problems.push_back({Severity::Warning, "locator-no-comma", "no comma here"});
  Item song;
  song.source = Source::Entry;
  song.name = "song.mid";
  song.kind = Kind::Song;
  song.result = 0;
  song.about = "plays for 1.000 s";
  Item sound;
  sound.name = "deep.wav";
  sound.kind = Kind::Sound;
  sound.result = -40;
  // Set by hand here, since add records a problem and the text line's "the slot stays empty" needs
  // this flag as well.
  sound.slotEmpty = true;
  sound.add(Severity::Error, "device-refuses-format", "why; fix");
  Item other;
  other.name = "notes.txt";
  other.about = "neither a song nor a sound";
  report.items = {song, sound, other};
  return report;
}

TEST(CheckReport, TextGivesOneLineAProblemAndOneAFineItem) {
  const Report report = two_items();
  // The archive's warning has a line of its own but stays out of the summary, which counts the
  // three items: two fine, none with warnings.
  EXPECT_EQ(printed([&](std::FILE* out) { dpmx_check::print_text(report, false, out); }),
            "archive  g.dpmx: 2 entries, the data area at byte 80\n"
            "warning  archive g.dpmx: no comma here\n"
            "ok       entry song.mid: _SonvelLoad@16 gives 0; plays for 1.000 s\n"
            "error    file deep.wav: _ds_load@16 gives -40, the slot stays empty: why; fix\n"
            "ok       file notes.txt: neither a song nor a sound\n"
            "summary  3 checked: 2 fine, 0 with warnings, 1 failing\n");
  // With the second argument true, the archive's opening line, the "ok" lines and the summary all
  // drop out and the problem lines remain.
  EXPECT_EQ(printed([&](std::FILE* out) { dpmx_check::print_text(report, true, out); }),
            "warning  archive g.dpmx: no comma here\n"
            "error    file deep.wav: _ds_load@16 gives -40, the slot stays empty: why; fix\n");
  EXPECT_TRUE(report.fails());
}

TEST(CheckReport, JsonHoldsEveryFieldAndEscapesWhatANameHolds) {
  Report report = two_items();
  report.items[0].name = std::string("a\"b\\c\n") + static_cast<char>(0xE9);
  const std::string json = printed([&](std::FILE* out) { dpmx_check::print_json(report, out); });
  // Searching backwards from position 0 can match at the very start alone, so this asserts a
  // prefix: the archive comes first.
  EXPECT_EQ(json.rfind("{\"archive\":{\"locator\":\"g.dpmx\",\"entries\":2,\"dataAreaOffset\":80,"
                       "\"problems\":[{\"severity\":\"warning\",\"code\":\"locator-no-comma\","
                       "\"text\":\"no comma here\"}]},\n",
                       0),
            0u)
      << json;
  EXPECT_NE(json.find("{\"source\":\"entry\",\"name\":\"a\\\"b\\\\c\\u000a\\u00e9\",\"kind\":"
                      "\"song\",\"export\":\"_SonvelLoad@16\",\"result\":0,\"verdict\":\"ok\","),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"kind\":\"sound\",\"export\":\"_ds_load@16\",\"result\":-40,"
                      "\"slotEmpty\":true,\"verdict\":\"error\""),
            std::string::npos)
      << json;
  // An item no export loads has neither export nor result.
  EXPECT_NE(json.find("\"name\":\"notes.txt\",\"kind\":\"other\",\"verdict\":\"ok\""),
            std::string::npos)
      << json;
  // The closing braces and the newline are part of the match, so the summary ends the document.
  EXPECT_NE(json.find("\"summary\":{\"checked\":3,\"fine\":2,\"warnings\":0,\"failing\":1}}\n"),
            std::string::npos)
      << json;
}

using SortTargets = archive_test::ScratchDir;

TEST_F(SortTargets, FolderGivesItsSongsAndSoundsAndAnArchiveIsToldByItsHeader) {
  std::filesystem::create_directories("game/sub");
  write("game/b.wav", a_sound());
  write("game/a.mid", a_song());
  write("game/notes.txt", text_bytes("read me"));
  write("game/sub/c.wav", a_sound());
  write("here.wav", a_sound());
  write("data.bin", raw_archive({{"x.wav", a_sound()}}));

  // data.bin is recognised by its leading bytes, as its name says nothing of an archive and the
  // operand has no comma.
  const dpmx_check::Targets targets = dpmx_check::sort_targets({"game", "data.bin"}, std::nullopt);
  EXPECT_EQ(targets.locator, "data.bin");
  // Archive entries come before disk files, and the folder's files are in name order although
  // b.wav was written first.
  const Report report = dpmx_check::check_assets(targets, {});
  std::vector<std::string> names;
  for (const Item& item : report.items) names.push_back(item.name);
  // Subfolders are not entered, and a folder's other files are no songs or sounds.
  EXPECT_EQ(names, (std::vector<std::string>{"x.wav", "game/a.mid", "game/b.wav"}));

  // The current folder's files go by their names, as a script there asks for them.
  const dpmx_check::Targets here = dpmx_check::sort_targets({"."}, std::nullopt);
  // data.bin is listed as a file when it is met inside a folder, while as an operand it became the
  // locator. The game folder adds nothing.
  ASSERT_EQ(here.files.size(), 2u);
  EXPECT_EQ(here.files[0].path, "data.bin");
  EXPECT_EQ(here.files[1].path, "here.wav");
}

TEST_F(SortTargets, LocatorTextIsAnArchiveEvenWhenItsFileIsMissing) {
  write("data.bin", raw_archive({{"x.wav", a_sound()}}));
  // A path, a comma and a number are enough to make a locator; the file need not exist.
  const dpmx_check::Targets missing = dpmx_check::sort_targets({"gone.exe,4096"}, std::nullopt);
  EXPECT_EQ(missing.locator, "gone.exe,4096");
  EXPECT_TRUE(missing.files.empty());
  // What follows this comma is no number, so the operand is a file name, marked as named by the
  // user.
  const dpmx_check::Targets named = dpmx_check::sort_targets({"a,b.wav"}, std::nullopt);
  EXPECT_FALSE(named.locator.has_value());
  ASSERT_EQ(named.files.size(), 1u);
  EXPECT_TRUE(named.files[0].named);
  // With --archive given, an archive among the operands is a second one.
  EXPECT_THROW(dpmx_check::sort_targets({"data.bin,0"}, std::string("data.bin")),
               dpmx_check::TargetError);
  // The same refusal when both archives come as operands, even though they are the same file.
  EXPECT_THROW(dpmx_check::sort_targets({"data.bin", "data.bin,0"}, std::nullopt),
               dpmx_check::TargetError);
  // An archive named by --archive is checked as any other: a file among the
  // operands that begins with an archive's header is then a plain file.
  const dpmx_check::Targets given = dpmx_check::sort_targets({"data.bin"}, std::string("x,0"));
  EXPECT_EQ(given.locator, "x,0");
  ASSERT_EQ(given.files.size(), 1u);
}

}  // namespace
}  // namespace dpmx_test
