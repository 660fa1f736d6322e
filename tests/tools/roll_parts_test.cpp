// The piano roll's parts that need no picture: the meta events it reads from
// the file, the bars it counts from them, and how densely its time axis is
// drawn and labelled.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "sonvel/roll_axis.hpp"
#include "sonvel/roll_meter.hpp"
#include "sonvel/smf_meta.hpp"
#include "tests/tools/fixtures.hpp"

namespace tools_test {
namespace {

using sonvel_tool::TimeSignature;

sonvel_tool::SongMeta meta_of(const Bytes& bytes) {
  std::FILE* file = tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Read from an offset, as from an archive, with a byte on either side.
  sonvel_tool::SongMeta meta = sonvel_tool::read_song_meta(file, 1, bytes.size() - 2);
  std::fclose(file);
  return meta;
}

Bytes framed(Bytes song) {
  song.insert(song.begin(), 0xEE);
  song.push_back(0xEE);
  return song;
}

TEST(SongMeta, ReadsTheTitleAndTheTimeSignaturesOfEveryTrack) {
  // Track 1: its name, 3/4 at 0, a note in running status, a sysex, 6/8 at
  // 192. Track 2: a name that is not the title, 2/2 at 96, 7/64 (too short a
  // note to count) and 0/4 (no beats) at 100.
  const Bytes song = framed(smf(
      1, 96,
      {track({0x00, 0xFF, 0x03, 0x05, ' ',  'S',  'o',  'n',  'g',  0x00, 0xFF, 0x58, 0x04, 0x03,
              0x02, 0x18, 0x08, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xF0, 0x02, 0x7E,
              0xF7, 0x60, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00}),
       track({0x00, 0xFF, 0x03, 0x04, 'B',  'a',  's',  's',  0x60, 0xFF, 0x58, 0x04,
              0x02, 0x01, 0x18, 0x08, 0x04, 0xFF, 0x58, 0x04, 0x07, 0x07, 0x18, 0x08,
              0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00})}));
  const sonvel_tool::SongMeta meta = meta_of(song);
  EXPECT_EQ(meta.title, "Song");
  EXPECT_EQ(meta.signatures, (std::vector<TimeSignature>{{0, 3, 4}, {96, 2, 2}, {192, 6, 8}}));
}

TEST(SongMeta, AFileCutShortGivesWhatCameBeforeTheCut) {
  Bytes song =
      framed(smf(0, 96, {track({0x00, 0xFF, 0x58, 0x04, 0x05, 0x02, 0x18, 0x08, 0x60, 0xFF,
                                0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00})}));
  // The track says it is longer than the file: the cut falls in the second
  // signature.
  song.erase(song.end() - 10, song.end() - 1);
  EXPECT_EQ(meta_of(song).signatures, (std::vector<TimeSignature>{{0, 5, 4}}));
  // Not a Standard MIDI File at all.
  EXPECT_TRUE(meta_of(framed({'R', 'I', 'F', 'F', 0, 0, 0, 0})).signatures.empty());
}

TEST(Meter, CountsBarsThroughEverySignature) {
  // 96 ticks a quarter: 4/4 (384 a bar) until 3/4 at 768, 6/8 inside bar 3
  // at 1000, and 6/8 again at 1096, which changes nothing.
  const sonvel_tool::Meter meter({{768, 3, 4}, {1000, 6, 8}, {1096, 6, 8}}, 96);
  const std::tuple<double, std::uint64_t> bars[] = {
      {0, 1}, {383, 1}, {384, 2}, {767, 2}, {768, 3}, {999.5, 3}, {1000, 4}, {1287, 4}, {1288, 5}};
  for (const auto& [tick, bar] : bars) EXPECT_EQ(meter.bar_at(tick), bar) << tick;
  EXPECT_EQ(meter.signature_at(800).numerator, 3u);
  EXPECT_EQ(meter.signature_at(1200).denominator, 8u);

  std::vector<std::tuple<double, std::uint64_t, bool>> lines;
  const auto keep = [&lines](double tick, std::uint64_t bar, bool startsBar) {
    lines.emplace_back(tick, bar, startsBar);
  };
  meter.lines(700, 1200, 1, true, keep);
  using Line = std::tuple<double, std::uint64_t, bool>;
  // Bar 3 is cut short where the 6/8 starts bar 4.
  EXPECT_EQ(lines, (std::vector<Line>{{768, 3, true},
                                      {864, 3, false},
                                      {960, 3, false},
                                      {1000, 4, true},
                                      {1048, 4, false},
                                      {1096, 4, false},
                                      {1144, 4, false},
                                      {1192, 4, false}}));
  // Every fourth bar only, and no beats: bars 1, 5, 9... whatever the signatures.
  lines.clear();
  const sonvel_tool::Meter plain({}, 96);
  plain.lines(0, 384 * 12, 4, false, keep);
  EXPECT_EQ(lines, (std::vector<Line>{{0, 1, true}, {384 * 4, 5, true}, {384 * 8, 9, true}}));
}

TEST(RollAxis, LinesAndLabelsKeepTheirDistanceAtAnyLength) {
  struct Case {
    std::uint64_t bars;
    double widthPx;
  };
  // A bar of a few seconds to 23 hours of bars across a narrow and a wide picture.
  const Case cases[] = {{12, 1100}, {90, 1100}, {1000, 400}, {41400, 1100}, {41400, 18000}};
  for (const Case& c : cases) {
    const double barPx = c.widthPx / static_cast<double>(c.bars);
    const double labelPx = 30;
    const sonvel_tool::BarSteps steps = sonvel_tool::bar_steps(c.bars, 4, c.widthPx, labelPx);
    const auto lineBars = static_cast<double>(steps.lineBars);
    const auto labelBars = static_cast<double>(steps.labelBars);
    EXPECT_GE(lineBars * barPx, sonvel_tool::kClosestLinesPx) << c.bars;
    EXPECT_GE(labelBars * barPx, labelPx + sonvel_tool::kLabelGapPx) << c.bars;
    EXPECT_EQ(steps.labelBars % steps.lineBars, 0u) << c.bars;
    // The smallest such power of two.
    if (steps.lineBars > 1) {
      EXPECT_LT(lineBars / 2 * barPx, sonvel_tool::kClosestLinesPx);
    }
    if (steps.labelBars > steps.lineBars) {
      EXPECT_LT(labelBars / 2 * barPx, labelPx + sonvel_tool::kLabelGapPx);
    }
    EXPECT_EQ(steps.beats, steps.lineBars == 1 && barPx / 4 >= sonvel_tool::kClosestBeatsPx);
  }

  // Labels 40 px wide and their gap need 46 px between them.
  const std::tuple<std::uint64_t, double, std::uint64_t> seconds[] = {
      {2000, 1100, 100},                          // 55 px
      {22900, 1100, 1000},                        // 48 px; 500 ms would be 24
      {180000, 1100, 10000},                      // 61 px; 5 s would be 31
      {23 * 3600000ull, 1100, 3600000},           // 48 px
      {86400000ull * 30, 800, 86400000ull * 2}};  // past the list: days doubled
  for (const auto& [endMs, widthPx, step] : seconds) {
    EXPECT_EQ(sonvel_tool::seconds_step_ms(endMs, widthPx, 40), step) << endMs;
  }
  EXPECT_EQ(sonvel_tool::time_label(65000, 1000, 120000), "1:05");
  EXPECT_EQ(sonvel_tool::time_label(3605000, 60000, 7200000), "1:00:05");
  EXPECT_EQ(sonvel_tool::time_label(1500, 100, 3000), "0:01.5");

  // Of spans in order, each kept only clear of the last one kept.
  EXPECT_EQ(sonvel_tool::keep_apart({{0, 10}, {12, 20}, {15, 30}, {16, 22}, {40, 50}}, 6),
            (std::vector<std::size_t>{0, 3, 4}));
}

}  // namespace
}  // namespace tools_test
