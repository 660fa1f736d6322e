/*
 * Runs the chunk walk over small hand-built images and compares its result and the chunks it
 * reports with a table. The images vary the order, size and completeness of the chunks, since the
 * rules depend on what came before: an empty data chunk counts after fmt but not ahead of it, and
 * a short fmt is fatal only when no good one came first. Nothing here touches a file or a device.
 */
#include <gtest/gtest.h>

#include "sound/wave_loader.hpp"
#include "tests/sound/wave_bytes.hpp"

namespace sound::test {
namespace {

// Has to stay above the two shortened copies, which are cut from it while the program starts;
// objects in one source file are initialised from top to bottom.
const Bytes kFmt = pcm_format(1, 22050, 16);  // 16 bytes
// Two bytes below the 14 that the walk asks of a fmt chunk; kFmt14 sits exactly on that limit.
const Bytes kFmt12 = Bytes(kFmt.begin(), kFmt.begin() + 12);
const Bytes kFmt14 = Bytes(kFmt.begin(), kFmt.begin() + 14);
const Bytes kData8 = sized(8);

struct ParseCase {
  const char* what;
  Bytes image;
  // 1 when a format and usable data were found. A row may expect 0 and still name offsets, because
  // chunks taken before the walk failed stay reported.
  int result;
  long formatOffset;  // -1: no fmt chunk taken
  std::size_t formatSize;
  long dataOffset;  // -1: no data chunk taken
  // Compared in every row, so a row without a data chunk has to say 0.
  std::uint32_t dataSize;
};

// Offsets: chunks start at 12, a body 8 bytes after its chunk's start.
std::vector<ParseCase> parse_cases() {
  // In the second row junk takes 8 + 3 + 1 = 12 bytes, so fmt starts at 24 with its body at 32;
  // LIST takes 14 from 48, which puts the data body at 62 + 8 = 70. A RIFF size of 4 + 24 ends the
  // walk at 8 + 28 = 36, just where data would begin. In the last row, 0xFFFFFFFF added to body
  // offset 20 would wrap to 19 in 32 bits and lead back into the image.
  return {
      {"fmt then data", riff({chunk("fmt ", kFmt), chunk("data", kData8)}), 1, 20, 16, 44, 8},
      {"other chunks before, between and after are skipped; odd size padded",
       riff({chunk("junk", sized(3)), chunk("fmt ", kFmt), chunk("LIST", sized(5)),
             chunk("data", kData8), chunk("cue ", sized(4))}),
       1, 32, 16, 70, 8},
      {"data before fmt: the walk ends at fmt",
       riff({chunk("data", kData8), chunk("fmt ", kFmt), chunk("junk", sized(2))}), 1, 36, 16, 20,
       8},
      {"odd data before fmt: the pad byte is stepped over",
       riff({chunk("data", sized(3)), chunk("fmt ", kFmt)}), 1, 32, 16, 20, 3},
      {"second fmt shorter than 14 is skipped",
       riff({chunk("fmt ", kFmt), chunk("fmt ", kFmt12), chunk("data", kData8)}), 1, 20, 16, 64, 8},
      {"first fmt of 12 bytes fails even with a good one after",
       riff({chunk("fmt ", kFmt12), chunk("fmt ", kFmt), chunk("data", kData8)}), 0, -1, 0, -1, 0},
      {"fmt of exactly 14 bytes passes", riff({chunk("fmt ", kFmt14), chunk("data", kData8)}), 1,
       20, 14, 42, 8},
      {"fmt then empty data: taken with size 0", riff({chunk("fmt ", kFmt), chunk("data", {})}), 1,
       20, 16, 44, 0},
      {"empty data, fmt, no further data", riff({chunk("data", {}), chunk("fmt ", kFmt)}), 0, 28,
       16, 20, 0},
      {"empty data then a full one before fmt: the full one is used",
       riff({chunk("data", {}), chunk("data", kData8), chunk("fmt ", kFmt)}), 1, 44, 16, 28, 8},
      {"empty data, fmt, then a full data",
       riff({chunk("data", {}), chunk("fmt ", kFmt), chunk("data", kData8)}), 1, 28, 16, 52, 8},
      {"first full data counts, a later one before fmt is skipped",
       riff({chunk("data", kData8), chunk("data", sized(4)), chunk("fmt ", kFmt)}), 1, 48, 16, 20,
       8},
      {"identifiers are case-sensitive",
       riff({chunk("FMT ", kFmt), chunk("Data", kData8), chunk("fmt ", kFmt)}), 0, 60, 16, -1, 0},
      {"lower-case riff", riff({chunk("fmt ", kFmt), chunk("data", kData8)}, -1, "riff"), 0, -1, 0,
       -1, 0},
      {"form type not WAVE", riff({chunk("fmt ", kFmt), chunk("data", kData8)}, -1, "RIFF", "AVI "),
       0, -1, 0, -1, 0},
      {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, 0, -1, 0,
       -1, 0},
      {"RIFF size ends the walk before data",
       riff({chunk("fmt ", kFmt), chunk("data", kData8)}, 4 + 24), 0, 20, 16, -1, 0},
      {"RIFF size larger than the file: what is present loads",
       riff({chunk("fmt ", kFmt), chunk("data", kData8)}, 100000), 1, 20, 16, 44, 8},
      // Tolerances for bytes that are not there: never read past the image.
      {"data body cut short: the present bytes count",
       riff({chunk("fmt ", kFmt), chunk("data", sized(10), 1000)}), 1, 20, 16, 44, 10},
      {"data header at the very end: an empty data chunk",
       riff({chunk("fmt ", kFmt), chunk("data", {}, 1000)}), 1, 20, 16, 44, 0},
      {"chunk header cut short ends the walk",
       concat({riff({chunk("fmt ", kFmt)}, 1000), Bytes{'d', 'a', 't', 'a', 8}}), 0, 20, 16, -1, 0},
      {"fmt body cut short below 14 bytes fails",
       riff({chunk("data", kData8), chunk("fmt ", kFmt12, 16)}), 0, -1, 0, 20, 8},
      {"chunk size near 4 GiB does not wrap the walk",
       riff({chunk("junk", sized(2), 0xFFFFFFFF), chunk("fmt ", kFmt), chunk("data", kData8)},
            0xFFFFFFF0),
       0, -1, 0, -1, 0},
  };
}

TEST(WaveParse, ChunkWalk) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.what);
    WaveChunks chunks;
    chunks.dataSize = 77;  // must be reset by the walk
    EXPECT_EQ(wave_parse(c.image, chunks), c.result);
    EXPECT_EQ(chunks.hasFormat, c.formatOffset >= 0);
    // Offsets are compared only for a chunk that was taken; the table's -1 would otherwise turn
    // into a huge size_t.
    if (c.formatOffset >= 0) {
      EXPECT_EQ(chunks.formatOffset, static_cast<std::size_t>(c.formatOffset));
      EXPECT_EQ(chunks.formatSize, c.formatSize);
    }
    EXPECT_EQ(chunks.hasData, c.dataOffset >= 0);
    if (c.dataOffset >= 0) {
      EXPECT_EQ(chunks.dataOffset, static_cast<std::size_t>(c.dataOffset));
    }
    // Outside the condition on purpose of the 77 above: even a walk that found no data must leave
    // 0 here.
    EXPECT_EQ(chunks.dataSize, c.dataSize);
  }
}

TEST(WaveParse, EmptyImage) {
  WaveChunks chunks;
  // With no bytes at all there is no RIFF header to read, so the walk must stop before it looks at
  // the image.
  EXPECT_EQ(wave_parse({}, chunks), 0);
  EXPECT_FALSE(chunks.hasFormat);
  EXPECT_FALSE(chunks.hasData);
}

}  // namespace
}  // namespace sound::test
