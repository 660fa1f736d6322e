/*
 * Checks how ArchiveReader opens a packed archive, finds entries and reads ranges, and what it
 * leaves behind when a step fails. The fixture writes two files: game.exe, where the archive
 * starts at byte 10, and plain.dpmx, which holds the archive alone. A test gives archive_open a
 * writable locator, then calls archive_find, which leaves a stream for read_found to drain and
 * close, or archive_read_range, which closes what it opens. State fields, the caller's text and
 * the count of open descriptors are compared afterwards.
 */
#include "archive/archive_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_writer.hpp"
#if !defined(_WIN32)
#include "fifo_guard.hpp"
#endif
#include "scratch_dir.hpp"

namespace archive_test {
namespace {

#if defined(_WIN32)
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

using archive::ArchiveReader;

// The data are 9, 8, 5 and 6 bytes long and packed without gaps, so they start at 0, 9, 17 and 22.
// Changing a length or the order shifts the offset constants and the strings expected from long
// reads.
const std::vector<archive::PackEntry> kEntries = {
    {"music.mid", {'M', 'T', 'h', 'd', '-', 's', 'o', 'n', 'g'}},
    {"SE01.WAV", {'R', 'I', 'F', 'F', 'w', 'a', 'v', 'e'}},
    {"dup", {'f', 'i', 'r', 's', 't'}},
    {"dup", {'s', 'e', 'c', 'o', 'n', 'd'}},
};
// Where each entry's data begin in the data area, in the order above.
constexpr std::int32_t kMusicOffset = 0, kSeOffset = 9, kDupOffset = 17;
// Ten bytes long, which is why locators for game.exe end in ",10"; another length would break
// those literals.
const Bytes kPrefix = {'E', 'X', 'E', '-', 'b', 'y', 't', 'e', 's', '!'};
const Bytes kTrailer = {'T', 'R', 'A', 'I', 'L'};

// A locator the reader may write into, as the host's text is.
struct LocatorText {
  explicit LocatorText(const std::string& text) : bytes(text.begin(), text.end()) {
    bytes.push_back('\0');
  }
  char* data() { return bytes.data(); }
  // Stops at the first NUL, so once the reader has put one in place of the comma, "game.exe,10"
  // reads back as "game.exe".
  std::string str() const { return std::string(bytes.data()); }
  std::vector<char> bytes;
};

class ArchiveReaderTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    archiveBytes_ = archive::build_archive(kEntries);
    // "game.exe" holds the archive after other bytes, "plain.dpmx" nothing else.
    write("game.exe", concat(concat(kPrefix, archiveBytes_), kTrailer));
    write("plain.dpmx", archiveBytes_);
  }

  // The text lives only for this call, so tests that read archivePath afterwards depend on the
  // reader keeping its own copy.
  std::int32_t open(ArchiveReader& reader, const std::string& text) {
    LocatorText locator(text);
    return reader.archive_open(locator.data());
  }

  // Call this only after archive_find returned 0: it needs an open stream standing at the entry's
  // first byte. A short read shrinks the result instead of leaving NULs at its end, and closing
  // the stream gives the descriptor back.
  std::string read_found(ArchiveReader& reader) {
    std::string bytes(static_cast<std::size_t>(reader.state().foundSize), '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), reader.state().archiveStream);
    reader.close_stream();
    bytes.resize(got);
    return bytes;
  }

  Bytes archiveBytes_;
};

TEST_F(ArchiveReaderTest, LocatorsAreSplitAndTheirNumberReadAsAtoiReadsIt) {
  const std::int32_t appended = static_cast<std::int32_t>(kPrefix.size());
  struct Case {
    const char* locator;
    std::int32_t result;
    std::int32_t archiveStart;
    const char* pathAfter;  // what the caller's text reads afterwards
  };
  // The path ends at the first comma and the number at the first character that is no digit, so
  // "10,99" and "10abc" both give 10, and "010" is decimal. Text without leading digits gives 0,
  // as does "+ 10"; that suits plain.dpmx but fails for game.exe, where byte 0 holds the prefix.
  const Case cases[] = {
      {"plain.dpmx,0", 0, 0, "plain.dpmx"},
      {"game.exe,10", 0, appended, "game.exe"},
      {"game.exe,   10", 0, appended, "game.exe"},
      {"game.exe,\t\n\v\f\r10", 0, appended, "game.exe"},
      {"game.exe,+10", 0, appended, "game.exe"},
      {"game.exe,10abc", 0, appended, "game.exe"},
      {"game.exe,10,99", 0, appended, "game.exe"},
      {"game.exe,010", 0, appended, "game.exe"},
      {"plain.dpmx,-0", 0, 0, "plain.dpmx"},
      {"plain.dpmx,", 0, 0, "plain.dpmx"},
      {"plain.dpmx,abc", 0, 0, "plain.dpmx"},
      // No comma: the whole text is the path and the archive starts at 0.
      {"plain.dpmx", 0, 0, "plain.dpmx"},
      {"game.exe,9", -1, 9, "game.exe"},
      {"game.exe,0", -1, 0, "game.exe"},
      {"game.exe,+ 10", -1, 0, "game.exe"},
      {"game.exe,1000000", -1, 1000000, "game.exe"},
      {"", -1, 0, ""},
      {",10", -1, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    ArchiveReader reader;
    LocatorText locator(c.locator);
    EXPECT_EQ(reader.archive_open(locator.data()), c.result);
    EXPECT_EQ(reader.state().isOpen, c.result == 0 ? 1 : 0);
    // Start and path are expected in the failing rows too, so a refused open still records what
    // the locator said: "game.exe,9" leaves 9 and "game.exe".
    EXPECT_EQ(reader.state().archiveStart, c.archiveStart);
    EXPECT_STREQ(reader.state().archivePath, c.pathAfter);
    EXPECT_EQ(locator.str(), c.pathAfter);
    if (c.result == 0) {
      EXPECT_EQ(reader.state().entryCount, 4);
      // The header takes 16 bytes and each of the four directory entries 32, so the data begin at
      // 144 in plain.dpmx and at 154 in game.exe.
      EXPECT_EQ(reader.state().dataAreaStart, c.archiveStart + 16 + 32 * 4);
    }
  }
}

TEST_F(ArchiveReaderTest, NumbersThatAreNegativeOrBeyond32BitsAreRefusedAndCostTheComma) {
  const char* locators[] = {"game.exe,-10",
                            "game.exe, -1",
                            "game.exe,-2147483648",
                            "game.exe,2147483648",
                            "game.exe,99999999999999999999999",
                            "game.exe,-99999999999999999999999"};
  for (const char* text : locators) {
    SCOPED_TRACE(text);
    ArchiveReader reader;
    ASSERT_EQ(open(reader, "missing.exe,77"), -1);  // leaves a path and a start behind
    LocatorText locator(text);
    EXPECT_EQ(reader.archive_open(locator.data()), -1);
    EXPECT_EQ(reader.state().isOpen, 0);
    // The start goes from 77 back to 0, while the path of the earlier attempt stays. The caller's
    // text has lost its comma all the same.
    EXPECT_EQ(reader.state().archiveStart, 0);
    EXPECT_STREQ(reader.state().archivePath, "missing.exe");
    EXPECT_EQ(locator.str(), "game.exe");
  }
}

TEST_F(ArchiveReaderTest, AnUnopenablePathLeavesTheNewLocatorsValues) {
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "plain.dpmx,0"), 0);
  ArchiveReader other;
  EXPECT_EQ(open(other, "nowhere.exe,42"), -1);
  EXPECT_EQ(other.state().isOpen, 0);
  EXPECT_STREQ(other.state().archivePath, "nowhere.exe");
  EXPECT_EQ(other.state().archiveStart, 42);
}

TEST_F(ArchiveReaderTest, PathsLongerThan63CharactersAreRefusedWithoutTouchingTheBuffer) {
  // Both names exist, so only the length decides.
  const std::string fits(63, 'p');
  // Sixty-three characters and a terminator make 64 bytes, so this name is the shortest one
  // refused.
  const std::string tooLong(64, 'p');
  write(fits, archiveBytes_);
  write(tooLong, archiveBytes_);

  ArchiveReader reader;
  EXPECT_EQ(open(reader, fits + ",0"), 0);
  EXPECT_STREQ(reader.state().archivePath, fits.c_str());

  ArchiveReader refused;
  ASSERT_EQ(open(refused, "nowhere.exe,1"), -1);
  LocatorText locator(tooLong + ",0");
  // The path left by the earlier attempt, "nowhere.exe", gives way to an empty one, while the
  // caller's text keeps the full 64 characters and loses its number.
  EXPECT_EQ(refused.archive_open(locator.data()), -1);
  EXPECT_EQ(refused.state().isOpen, 0);
  EXPECT_STREQ(refused.state().archivePath, "");  // names no file, old or cut short
  EXPECT_EQ(locator.str(), tooLong);
  EXPECT_EQ(refused.archive_find("music.mid"), -1);
}

TEST_F(ArchiveReaderTest, AnOpenArchiveWithEntriesIgnoresLaterLocators) {
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "game.exe,10"), 0);
  const archive::ArchiveState before = reader.state();
  const char* others[] = {"plain.dpmx,0", "nowhere,5", "game.exe,-1", ""};
  for (const char* text : others) {
    SCOPED_TRACE(text);
    LocatorText locator(text);
    // The result is 0 even for "nowhere,5", because the locator is not looked at while an archive
    // with entries is open. A 0 therefore does not say that the file just named is in use.
    EXPECT_EQ(reader.archive_open(locator.data()), 0);
    EXPECT_EQ(locator.str(), text);  // the comma stays
    EXPECT_EQ(std::memcmp(&reader.state(), &before, sizeof before), 0);
  }
}

// Being open and having entries are separate: a count of 0 gives isOpen 1, yet the next locator is
// a fresh attempt. The steps go from empty to failed, back to empty, then to four entries.
TEST_F(ArchiveReaderTest, AnArchiveWithoutEntriesIsAcceptedFindsNothingAndIsTriedAgain) {
  write("empty.dpmx", archive::build_archive({}));
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "empty.dpmx,0"), 0);
  EXPECT_EQ(reader.state().isOpen, 1);
  EXPECT_EQ(reader.state().entryCount, 0);
  EXPECT_EQ(reader.archive_find("music.mid"), -1);
  EXPECT_EQ(reader.state().archiveStream, nullptr);

  // The next attempt is made, and a failed one closes the archive.
  LocatorText failing("nowhere.exe,3");
  EXPECT_EQ(reader.archive_open(failing.data()), -1);
  EXPECT_EQ(failing.str(), "nowhere.exe");
  EXPECT_EQ(reader.state().isOpen, 0);

  ASSERT_EQ(open(reader, "empty.dpmx,0"), 0);
  LocatorText better("game.exe,10");
  EXPECT_EQ(reader.archive_open(better.data()), 0);
  EXPECT_EQ(better.str(), "game.exe");
  EXPECT_EQ(reader.state().entryCount, 4);
  EXPECT_EQ(reader.archive_find("music.mid"), 0);
  EXPECT_EQ(read_found(reader), "MThd-song");
}

Bytes header(const char magic[4], std::int32_t dataAreaOffset, std::int32_t entryCount) {
  // The last four bytes stay 0. The data offset counts from the start of the archive, not of the
  // file, and the magic is copied without the literal's terminator.
  Bytes bytes(16, 0);
  std::memcpy(bytes.data(), magic, 4);
  put_i32le(bytes, 4, dataAreaOffset);
  put_i32le(bytes, 8, entryCount);
  return bytes;
}

TEST_F(ArchiveReaderTest, HeadersAreAcceptedOnlyWithTheExactMagicAndWhole) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::int32_t result;
  };
  const Bytes whole = header("DPMX", 16, 0);
  const Case cases[] = {
      {"exact magic", whole, 0},
      {"lower-case magic", header("dpmx", 16, 0), -1},
      {"mixed-case magic", header("DpMX", 16, 0), -1},
      {"other magic", header("RIFF", 16, 0), -1},
      {"header cut to 15 bytes", Bytes(whole.begin(), whole.end() - 1), -1},
      {"magic alone", {'D', 'P', 'M', 'X'}, -1},
      {"empty file", {}, -1},
      {"bytes after the counts are not read", concat(whole, {0xFF, 0xFF}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("h.dpmx", c.bytes);
    ArchiveReader reader;
    const int descriptors = open_descriptors();
    EXPECT_EQ(open(reader, "h.dpmx,0"), c.result);
    EXPECT_EQ(reader.state().isOpen, c.result == 0 ? 1 : 0);
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(ArchiveReaderTest, ArchiveStartBeyondTheFileReadsNoHeader) {
  ArchiveReader reader;
  EXPECT_EQ(open(reader, "plain.dpmx,100000"), -1);
  EXPECT_EQ(reader.state().isOpen, 0);
  EXPECT_EQ(reader.state().entryCount, 0);
}

TEST_F(ArchiveReaderTest, ADataAreaBeyond32BitPositionsIsRefused) {
  write("far.dpmx", concat(kPrefix, header("DPMX", 0x7FFFFFFF, 1)));
  ArchiveReader atZero;
  write("far0.dpmx", header("DPMX", 0x7FFFFFFF, 1));
  // Archive start plus data offset must fit in 32 bits: 0 + 0x7FFFFFFF just does, 10 + 0x7FFFFFFF
  // does not. The accepted file is only 16 bytes long and lacks the entry it counts, so opening
  // checks the sum, not whether the file reaches that far.
  EXPECT_EQ(open(atZero, "far0.dpmx,0"), 0);
  EXPECT_EQ(atZero.state().dataAreaStart, 0x7FFFFFFF);
  ArchiveReader appended;
  EXPECT_EQ(open(appended, "far.dpmx,10"), -1);
  EXPECT_EQ(appended.state().isOpen, 0);
}

TEST_F(ArchiveReaderTest, RequestsAreLoweredInAsciiAndMatchWholeStoredNames) {
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "game.exe,10"), 0);
  struct Case {
    std::string request;
    std::int32_t result;
    std::int32_t offset;
    std::string data;
  };
  const Case cases[] = {
      {"music.mid", 0, kMusicOffset, "MThd-song"},
      {"MUSIC.MID", 0, kMusicOffset, "MThd-song"},
      {"Music.Mid", 0, kMusicOffset, "MThd-song"},
      {"se01.wav", 0, kSeOffset, "RIFFwave"},  // stored lower-cased by the writer
      {"dup", 0, kDupOffset, "first"},         // the first of two wins
      {"music", -1, 0, ""},
      {"music.mid.bak", -1, 0, ""},
      {"data/music.mid", -1, 0, ""},
      {" music.mid", -1, 0, ""},
      {"", -1, 0, ""},
      {std::string(64, 'm'), -1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const int descriptors = open_descriptors();
    ASSERT_EQ(reader.archive_find(c.request.c_str()), c.result);
    if (c.result == 0) {
      // foundOffset counts from the start of the data area, so the 10 bytes ahead of the archive
      // in game.exe do not show in it.
      EXPECT_EQ(reader.state().foundOffset, c.offset);
      EXPECT_EQ(reader.state().foundSize, static_cast<std::int32_t>(c.data.size()));
      ASSERT_NE(reader.state().archiveStream, nullptr);
      EXPECT_EQ(open_descriptors(), descriptors + 1);
      EXPECT_EQ(read_found(reader), c.data);
    } else {
      EXPECT_EQ(reader.state().archiveStream, nullptr);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(ArchiveReaderTest, AFailedLookupKeepsTheEntryFoundBefore) {
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "game.exe,10"), 0);
  ASSERT_EQ(reader.archive_find("se01.wav"), 0);
  reader.close_stream();
  EXPECT_EQ(reader.archive_find("absent.wav"), -1);
  // These values belong to se01.wav, not to the name asked for last, so the return value must be
  // checked before they are used.
  EXPECT_EQ(reader.state().foundOffset, kSeOffset);
  EXPECT_EQ(reader.state().foundSize, 8);
}

// One entry at a time, with the name bytes given exactly as stored.
Bytes one_entry_archive(const Bytes& name24, const Bytes& data) {
  Bytes bytes = header("DPMX", 48, 1);
  bytes.insert(bytes.end(), name24.begin(), name24.end());
  // Pads a short name to 24 bytes and makes room for the offset and size fields at bytes 40 and
  // 44. A longer name would run into those fields.
  bytes.resize(16 + 32, 0);
  put_i32le(bytes, 16 + 24, 0);
  put_i32le(bytes, 16 + 28, static_cast<std::int32_t>(data.size()));
  return concat(bytes, data);
}

TEST_F(ArchiveReaderTest, StoredNamesMatchOnlyByteForByteUpToTheirTerminator) {
  struct Case {
    const char* what;
    Bytes stored;  // up to 24 bytes, NUL-padded
    std::string request;
    std::int32_t result;
  };
  // Only the request is lowered, so a stored capital cannot match even an identical request:
  // "Bgm.mid" is looked up as "bgm.mid". Bytes above 0x7F are left alone, hence 0xC9 and 0xE9 stay
  // different. A name that fills all 24 bytes has no terminator and matches neither 24 nor 23
  // characters.
  const Case cases[] = {
      {"upper case stored", {'B', 'g', 'm', '.', 'm', 'i', 'd'}, "Bgm.mid", -1},
      {"upper case stored, lower request", {'B', 'g', 'm', '.', 'm', 'i', 'd'}, "bgm.mid", -1},
      {"bytes above 0x7F are not lowered", {0xC9, 't', 'e'}, "\xE9te", -1},
      {"bytes above 0x7F match as they are", {0xC9, 't', 'e'}, "\xC9TE", 0},
      {"23 characters", Bytes(23, 'n'), std::string(23, 'N'), 0},
      {"24 characters, no terminator", Bytes(24, 'n'), std::string(24, 'n'), -1},
      {"24 characters, request one shorter", Bytes(24, 'n'), std::string(23, 'n'), -1},
      {"bytes after the terminator ignored", {'a', 0, 'z', 'z'}, "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("n.dpmx", one_entry_archive(c.stored, {'o', 'k'}));
    ArchiveReader reader;
    ASSERT_EQ(open(reader, "n.dpmx,0"), 0);
    EXPECT_EQ(reader.archive_find(c.request.c_str()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(read_found(reader), "ok");
    }
  }
}

TEST_F(ArchiveReaderTest, TheEntryCountBoundsTheSearch) {
  // Three entries on file; the header's count decides how many are looked at,
  // and whether a later locator is still tried: only a count of 0 is.
  Bytes bytes = archive::build_archive({{"a", {'1'}}, {"b", {'2'}}, {"c", {'3'}}});
  struct Case {
    std::int32_t entryCount;
    const char* request;
    std::int32_t result;
    bool triedAgain;
  };
  // A count below the true one hides the later entries, as 2 hides "c". A negative count opens the
  // archive and finds nothing, but unlike 0 it also blocks later locators. The smallest value is
  // written as a subtraction because 2147483648 does not fit in a 32-bit int.
  const Case cases[] = {{3, "c", 0, false},   {2, "b", 0, false},
                        {2, "c", -1, false},  {0, "a", -1, true},
                        {-1, "a", -1, false}, {-2147483647 - 1, "a", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entryCount) + " " + c.request);
    put_i32le(bytes, 8, c.entryCount);
    write("count.dpmx", bytes);
    ArchiveReader reader;
    ASSERT_EQ(open(reader, "count.dpmx,0"), 0);
    EXPECT_EQ(reader.archive_find(c.request), c.result);
    reader.close_stream();
    LocatorText later("game.exe,10");
    // Both outcomes return 0, so only the text and the entry count show whether the second locator
    // was used: a cut comma and 4 entries mean that it was.
    EXPECT_EQ(reader.archive_open(later.data()), 0);
    EXPECT_EQ(later.str(), c.triedAgain ? "game.exe" : "game.exe,10");
    EXPECT_EQ(reader.state().entryCount, c.triedAgain ? 4 : c.entryCount);
  }
}

TEST_F(ArchiveReaderTest, ADirectoryCutShortEndsTheSearchWithoutUsingPartialEntries) {
  const Bytes whole = archive::build_archive({{"a", {'1'}}, {"b", {'2'}}, {"c", {'3'}}});
  // The file ends 10 bytes into the second entry, whose name "b" was read.
  write("cut.dpmx", Bytes(whole.begin(), whole.begin() + 16 + 32 + 10));
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "cut.dpmx,0"), 0);
  // This entry is whole, though its data would begin at 16 + 3 x 32 = 112, beyond the file's 58
  // bytes. The lookup succeeds all the same, so a result of 0 does not promise that bytes follow.
  EXPECT_EQ(reader.archive_find("a"), 0);
  reader.close_stream();
  EXPECT_EQ(reader.archive_find("b"), -1);
  EXPECT_EQ(reader.archive_find("c"), -1);
  EXPECT_EQ(reader.state().archiveStream, nullptr);
}

TEST_F(ArchiveReaderTest, AnEntryWhoseDataLieBeforeTheFileIsNotHandedOver) {
  Bytes bytes = one_entry_archive({'x'}, {'d'});
  // The data would begin at 48 - 1000 = -952, a position no file has, so the lookup fails although
  // the name matches.
  put_i32le(bytes, 16 + 24, -1000);
  write("neg.dpmx", bytes);
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "neg.dpmx,0"), 0);
  const int descriptors = open_descriptors();
  EXPECT_EQ(reader.archive_find("x"), -1);
  EXPECT_EQ(reader.state().archiveStream, nullptr);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(reader.archive_read_range("x", nullptr, 0, 0), -1);  // no such disk file either
}

TEST_F(ArchiveReaderTest, RangesAreReadFromTheArchiveUnboundedByTheEntrySize) {
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "game.exe,10"), 0);
  struct Case {
    const char* name;
    std::int32_t byteCount;
    std::int32_t fileOffset;
    std::string expected;
  };
  // Offsets count from the entry's first byte, and neither they nor the byte count are held to the
  // entry's size. The entry dup starts at 17 and the archive's data end at 28, so offset 11 lands
  // on the trailer and offset 16 on the end of the file, where 0 bytes is a success, not -1.
  const Case cases[] = {
      {"music.mid", 9, 0, "MThd-song"},
      {"MUSIC.MID", 4, 0, "MThd"},
      {"music.mid", 4, 5, "song"},
      {"music.mid", 0, 0, ""},
      {"music.mid", 12, 0, "MThd-songRIF"},  // runs on into the next entry
      {"dup", 100, 0, "firstsecondTRAIL"},   // up to the end of the file
      {"dup", 100, 11, "TRAIL"},
      {"dup", 100, 16, ""},
      {"dup", 100, 1000000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.fileOffset));
    const int descriptors = open_descriptors();
    // One byte more than asked for, filled with a mark, shows a write past byteCount.
    std::vector<char> buffer(static_cast<std::size_t>(c.byteCount) + 1, '#');
    const std::int32_t got =
        reader.archive_read_range(c.name, buffer.data(), c.byteCount, c.fileOffset);
    EXPECT_EQ(got, static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(got < 0 ? 0 : got)), c.expected);
    EXPECT_EQ(buffer[static_cast<std::size_t>(c.byteCount)], '#');
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(reader.state().archiveStream, nullptr);
  }
}

TEST_F(ArchiveReaderTest, NamesOutsideTheArchiveAreReadFromDiskAsGiven) {
  write("Disk.Txt", text_bytes("on disk"));
  write("music.mid", text_bytes("the disk copy"));
  ArchiveReader open_reader;
  ASSERT_EQ(open(open_reader, "game.exe,10"), 0);
  ArchiveReader closed_reader;
  struct Case {
    ArchiveReader* reader;
    const char* name;
    std::int32_t byteCount;
    std::int32_t fileOffset;
    std::int32_t result;
    std::string expected;
  };
  const Case cases[] = {
      {&open_reader, "Disk.Txt", 7, 0, 7, "on disk"},
      {&open_reader, "Disk.Txt", 10, 3, 4, "disk"},
      // Not lowered for the disk; Windows' file names ignore case themselves.
      {&open_reader, "disk.txt", 7, 0, kNamesIgnoreCase ? 7 : -1,
       kNamesIgnoreCase ? "on disk" : ""},
      {&open_reader, "music.mid", 9, 0, 9, "MThd-song"},
      {&closed_reader, "music.mid", 8, 0, 8, "the disk"},
      {&closed_reader, "music.mid", 100, 9, 4, "copy"},
      {&closed_reader, "absent.mid", 8, 0, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int descriptors = open_descriptors();
    std::vector<char> buffer(static_cast<std::size_t>(c.byteCount), '\0');
    const std::int32_t got =
        c.reader->archive_read_range(c.name, buffer.data(), c.byteCount, c.fileOffset);
    ASSERT_EQ(got, c.result);
    if (got >= 0) {
      EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(got)), c.expected);
    }
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

TEST_F(ArchiveReaderTest, NegativeRangesAreRefusedWithoutReading) {
  write("plain.txt", text_bytes("abc"));
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "game.exe,10"), 0);
  char buffer[4] = {'#', '#', '#', '#'};
  // The rows name both an archive entry and a plain disk file, since the refusal must come on
  // either route; the marks in the buffer show that nothing was written.
  const struct {
    const char* name;
    std::int32_t byteCount;
    std::int32_t fileOffset;
  } cases[] = {{"music.mid", -1, 0},
               {"music.mid", 2, -1},
               {"plain.txt", -5, 0},
               {"plain.txt", 2, -2147483647 - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.byteCount) + " " +
                 std::to_string(c.fileOffset));
    EXPECT_EQ(reader.archive_read_range(c.name, buffer, c.byteCount, c.fileOffset), -1);
    EXPECT_EQ(std::string(buffer, 4), "####");
  }
}

TEST_F(ArchiveReaderTest, ARemovedArchiveFileFallsBackToTheDisk) {
  ArchiveReader reader;
  ASSERT_EQ(open(reader, "plain.dpmx,0"), 0);
  ASSERT_EQ(reader.archive_find("se01.wav"), 0);
  reader.close_stream();
  // The reader keeps the path, not an open file, so taking the file away makes the next lookup
  // fail while isOpen remains 1.
  std::filesystem::remove("plain.dpmx");
  write("se01.wav", text_bytes("from disk"));

  EXPECT_EQ(reader.archive_find("se01.wav"), -1);
  EXPECT_EQ(reader.state().archiveStream, nullptr);
  EXPECT_EQ(reader.state().foundOffset, kSeOffset);
  char buffer[16] = {};
  EXPECT_EQ(reader.archive_read_range("se01.wav", buffer, 16, 0), 9);
  EXPECT_EQ(std::string(buffer, 9), "from disk");
  EXPECT_EQ(reader.state().isOpen, 1);
}

// Opens as the reader does, but refuses the open numbered refuseAt (1 the
// first after the plan is made), and notes every path it is asked for.
struct PlannedOpens {
  // Static because the reader is given a plain function pointer, which carries no object. The plan
  // is therefore shared, and 0 refuses nothing, since the first open is number 1.
  static inline int refuseAt = 0;
  static inline std::vector<std::string> paths;
  // Clearing the paths also restarts the numbering, as open counts by the length of the list.
  static void plan(int refuse) {
    refuseAt = refuse;
    paths.clear();
  }
  static std::FILE* open(const char* path) {
    // Noted before the decision, so a refused open is counted and listed too.
    paths.emplace_back(path);
    const bool refused = static_cast<int>(paths.size()) == refuseAt;
    return refused ? nullptr : archive::open_regular_file(path);
  }
};

// Once the lookup has found the name, the range comes from the archive or not
// at all: an archive that will not open again is not stood in for by a plain
// file of that name. A lookup that cannot open the archive reads the plain file.
TEST_F(ArchiveReaderTest, AnArchiveThatWillNotReopenAfterTheLookupReadsNothing) {
  write("music.mid", text_bytes("the disk copy"));
  struct Case {
    int refuseAt;
    std::int32_t result;
    std::string bytes;
    std::vector<std::string> paths;
  };
  // archive_read_range opens game.exe twice, once to look up the name and once to read. Refusing
  // the second open gives -1 and leaves the nine marks in the buffer; refusing the first sends the
  // read to the plain file, which begins with "the disk ".
  const Case cases[] = {
      {2, -1, "#########", {"game.exe", "game.exe"}},
      {1, 9, "the disk ", {"game.exe", "music.mid"}},
      {0, 9, "MThd-song", {"game.exe", "game.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuseAt);
    ArchiveReader reader(&PlannedOpens::open);
    // Lets archive_open through; the plan made after it starts again at 1, so the table's numbers
    // count only the opens of the range read.
    PlannedOpens::plan(0);
    ASSERT_EQ(open(reader, "game.exe,10"), 0);
    const int descriptors = open_descriptors();
    PlannedOpens::plan(c.refuseAt);
    char buffer[9] = {'#', '#', '#', '#', '#', '#', '#', '#', '#'};
    EXPECT_EQ(reader.archive_read_range("music.mid", buffer, 9, 0), c.result);
    EXPECT_EQ(std::string(buffer, 9), c.bytes);
    EXPECT_EQ(PlannedOpens::paths, c.paths);
    EXPECT_EQ(open_descriptors(), descriptors);
  }
}

#if !defined(_WIN32)
// Windows has no FIFOs.
// A FIFO would hold the open until a writer came, and a directory gives no
// bytes: neither is a file, and each does not open, as a missing file.
TEST_F(ArchiveReaderTest, WhatIsNotARegularFileDoesNotOpen) {
  fifo_guard::Fifo fifo("pipe");
  ASSERT_TRUE(fifo.made());
  std::filesystem::create_directory("folder");
  write("music.mid", text_bytes("the disk copy"));
  for (const std::string name : {"pipe", "folder"}) {
    SCOPED_TRACE(name);
    const int descriptors = open_descriptors();
    ArchiveReader closed;
    ArchiveReader accepted;
    ASSERT_EQ(open(accepted, "game.exe,10"), 0);
    // An archive file that stops being a file after it was accepted.
    std::filesystem::create_symlink("plain.dpmx", "link.dpmx");
    // Opening through a link lets the accepted path be pointed at the pipe or the folder
    // afterwards, while plain.dpmx itself stays as it is.
    ArchiveReader replaced;
    ASSERT_EQ(open(replaced, "link.dpmx,0"), 0);
    std::filesystem::remove("link.dpmx");
    std::filesystem::create_symlink(name, "link.dpmx");

    std::int32_t opened = 0, plain = 0, notInArchive = 0, found = 0, fallback = 0;
    char buffer[16] = {};
    // Opening a FIFO for reading blocks until a writer opens it, so the calls run under a guard
    // that tells whether they came back. Their results go into the variables above, whose starting
    // 0 matches none of the expected values.
    EXPECT_TRUE(fifo_guard::returns_by_itself(fifo, [&] {
      opened = open(closed, name + ",0");
      plain = closed.archive_read_range(name.c_str(), buffer, 8, 0);
      notInArchive = accepted.archive_read_range(name.c_str(), buffer, 8, 0);
      found = replaced.archive_find("music.mid");
      // The lookup fails on the replaced link, so the 13 bytes come from the plain music.mid, not
      // from the archive.
      fallback = replaced.archive_read_range("music.mid", buffer, 13, 0);
    }));
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(closed.state().isOpen, 0);
    EXPECT_STREQ(closed.state().archivePath, name.c_str());
    EXPECT_EQ(plain, -1);
    EXPECT_EQ(notInArchive, -1);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(fallback, 13);
    EXPECT_EQ(std::string(buffer, 13), "the disk copy");
    EXPECT_EQ(open_descriptors(), descriptors);
    std::filesystem::remove("link.dpmx");
  }
}
#endif

TEST_F(ArchiveReaderTest, NoFileStaysOpenBetweenCallsButTheFoundStream) {
  const int descriptors = open_descriptors();
  {
    ArchiveReader reader;
    ASSERT_EQ(open(reader, "game.exe,10"), 0);
    EXPECT_EQ(open_descriptors(), descriptors);
    char buffer[8];
    EXPECT_EQ(reader.archive_read_range("music.mid", buffer, 8, 0), 8);
    EXPECT_EQ(reader.archive_read_range("absent", buffer, 8, 0), -1);
    EXPECT_EQ(open_descriptors(), descriptors);
    ASSERT_EQ(reader.archive_find("music.mid"), 0);
    EXPECT_EQ(open_descriptors(), descriptors + 1);
    // A stream nobody handed back is not lost by the next lookup.
    ASSERT_EQ(reader.archive_find("dup"), 0);
    // Still one above the start, not two: the stream for music.mid was given up when the one for
    // dup was opened.
    EXPECT_EQ(open_descriptors(), descriptors + 1);
    EXPECT_EQ(read_found(reader), "first");
    EXPECT_EQ(open_descriptors(), descriptors);
    ASSERT_EQ(reader.archive_find("dup"), 0);
  }
  // The destructor closed the stream left behind.
  EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
}  // namespace archive_test
