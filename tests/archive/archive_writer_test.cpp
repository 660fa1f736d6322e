/*
 * Checks the bytes that build_archive lays out and that append_archive's locator leads the reader
 * back to them, then the tools' own functions for locators and directories. Those report trouble
 * by throwing std::runtime_error, where the reader returns -1. Several tests patch header or entry
 * fields by position, so they depend on the layout fixed by the first test.
 */
#include "archive/archive_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_directory.hpp"
#include "archive/archive_reader.hpp"
#include "scratch_dir.hpp"

namespace archive_test {
namespace {

class ArchiveWriterTest : public ScratchDir {};

TEST_F(ArchiveWriterTest, LaysOutHeaderDirectoryAndDataLittleEndian) {
  const Bytes archive = archive::build_archive({{"A.b", {0x11, 0x22}}, {"c", {0x33}}});
  // The field after the magic is where the data begin, 0x50 = 80 bytes from the archive's start,
  // and entry offsets count from there. The name A.b comes out in lower case, to suit lookups that
  // lower the request.
  const Bytes expected = {
      'D',  'P',  'M', 'X', 0x50, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0,  // 16 + 2 x 32 = 0x50
      'a',  '.',  'b', 0,   0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,  //
      0,    0,    0,   0,   0,    0, 0, 0, 0,    0, 0, 0, 2, 0, 0, 0,  // offset 0, size 2
      'c',  0,    0,   0,   0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,  //
      0,    0,    0,   0,   0,    0, 0, 0, 2,    0, 0, 0, 1, 0, 0, 0,  // offset 2, size 1
      0x11, 0x22, 0x33};
  EXPECT_EQ(archive, expected);
  EXPECT_EQ(archive::build_archive({}),
            (Bytes{'D', 'P', 'M', 'X', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ArchiveWriterTest, RefusesNamesThatCannotBeStored) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // A name has 24 bytes including its terminator, so 23 characters is the limit. The NUL case
  // passes its length of 3, as the literal alone would stop at "a"; stored like that, the name
  // would end there for the reader.
  const Case cases[] = {{std::string(23, 'n'), true},
                        {std::string(24, 'n'), false},
                        {"", false},
                        {std::string("a\0b", 3), false},
                        {"\xC9t\xE9.WAV", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      EXPECT_NO_THROW(archive::build_archive({{c.name, {}}}));
    } else {
      EXPECT_THROW(archive::build_archive({{c.name, {}}}), std::runtime_error);
    }
  }
  try {
    archive::build_archive({{std::string(30, 'x') + ".wav", {}}});
    FAIL() << "a 34-character name was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("at most 23"), std::string::npos) << error.what();
  }
  // Only the T and the extension change; the two bytes above 0x7F stay as they are, which is how
  // the reader lowers a request.
  EXPECT_EQ(archive::stored_entry_name("\xC9T\xE9.WAV"), "\xC9t\xE9.wav");
}

TEST_F(ArchiveWriterTest, AppendsAfterExistingBytesAndNamesTheLocator) {
  write("host.exe", text_bytes("0123456789abc"));
  const Bytes archive = archive::build_archive({{"bgm.mid", text_bytes("song")}});
  // The host file holds 13 bytes before the append, so the archive starts at 13 and the locator
  // says so.
  const std::string locatorText = archive::append_archive("host.exe", archive);
  EXPECT_EQ(locatorText, "host.exe,13");

  std::vector<char> locator(locatorText.begin(), locatorText.end());
  locator.push_back('\0');
  archive::ArchiveReader reader;
  ASSERT_EQ(reader.archive_open(locator.data()), 0);
  char buffer[4];
  EXPECT_EQ(reader.archive_read_range("BGM.MID", buffer, 4, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "song");

  EXPECT_THROW(archive::append_archive("absent.exe", archive), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists("absent.exe"));
}

TEST_F(ArchiveWriterTest, ToolLocatorsFollowTheReadersNumberRules) {
  struct Case {
    const char* text;
    bool accepted;
    const char* path;
    std::int64_t archiveStart;
  };
  // The path stops at the first comma, so "a,b,7" asks for file a with the number text "b,7",
  // which has no leading digits and gives 0. The rejected rows throw, and their empty path and 0
  // are not compared.
  const Case cases[] = {
      {"a.exe,12", true, "a.exe", 12},
      {"a.exe, +12x", true, "a.exe", 12},
      {"a.exe", true, "a.exe", 0},
      {"a.exe,", true, "a.exe", 0},
      {"a,b,7", true, "a", 0},
      {"a.exe,-0", true, "a.exe", 0},
      {"a.exe,-1", false, "", 0},
      {"a.exe,2147483648", false, "", 0},
      {"a.exe,2147483647", true, "a.exe", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.accepted) {
      EXPECT_THROW(archive::parse_locator(c.text), std::runtime_error);
      continue;
    }
    const archive::Locator locator = archive::parse_locator(c.text);
    EXPECT_EQ(locator.path, c.path);
    EXPECT_EQ(locator.archiveStart, c.archiveStart);
  }
}

TEST_F(ArchiveWriterTest, TheToolsDirectoryTrustsNoCountOrSize) {
  Bytes bytes = archive::build_archive({{"a", text_bytes("xy")}, {"b", text_bytes("z")}});
  put_i32le(bytes, 8, 1000000);  // far more entries than the file holds
  write("count.dpmx", bytes);
  // The walk stops where the file does: 16 + 2 x 32 + 3 = 83 bytes hold two entries and 3 bytes
  // over, which cutShort reports.
  const archive::Directory directory = archive::read_directory({"count.dpmx", 0});
  EXPECT_TRUE(directory.cutShort);
  // The data bytes "xyz" are too few to make a third entry.
  ASSERT_EQ(directory.entries.size(), 2U);
  // The result points into directory.entries, so it lasts only as long as that vector.
  EXPECT_EQ(archive::find_entry(directory, "B"), &directory.entries[1]);

  struct Case {
    const char* what;
    std::int32_t entryOffset;
    std::int32_t entrySize;
  };
  // The single entry's data start at 48 in a file of 51 bytes. Size 4 would end at 52, offset 3
  // starts at 51 with nothing left, and offset -100 gives -52.
  const Case refused[] = {{"size past the end", 0, 4},
                          {"offset past the end", 3, 1},
                          {"negative size", 0, -1},
                          {"offset before the file", -100, 1},
                          {"largest size", 0, 2147483647}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Bytes broken = archive::build_archive({{"a", text_bytes("xyz")}});
    put_i32le(broken, 16 + 24, c.entryOffset);
    put_i32le(broken, 16 + 28, c.entrySize);
    write("broken.dpmx", broken);
    const archive::Directory d = archive::read_directory({"broken.dpmx", 0});
    ASSERT_EQ(d.entries.size(), 1U);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_THROW(archive::copy_entry({"broken.dpmx", 0}, d, d.entries[0], out), std::runtime_error);
    EXPECT_EQ(std::ftell(out), 0L);  // nothing written before the refusal
    std::fclose(out);
  }

  const Bytes notArchives[] = {{'d', 'p', 'm', 'x', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                               {'D', 'P', 'M', 'X', 16, 0, 0, 0}};
  for (const Bytes& b : notArchives) {
    write("bad.dpmx", b);
    EXPECT_THROW(archive::read_directory({"bad.dpmx", 0}), std::runtime_error);
  }
  EXPECT_THROW(archive::read_directory({"count.dpmx", 1000}), std::runtime_error);
}

}  // namespace
}  // namespace archive_test
