// `sonvel roll` checked from its pixels: each note's box lands where its time
// and pitch say, in its channel's colour.

#include "sonvel/roll_picture.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The boxes of one colour in an RGB24 picture, largest first.
std::vector<Box> boxes_of(cairo_surface_t* image, const std::array<double, 3>& rgb) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const auto matches = [&](int x, int y) {
    std::uint32_t pixel;
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    const int channel[3] = {static_cast<int>(pixel >> 16 & 0xFF),
                            static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel & 0xFF)};
    for (int i = 0; i < 3; ++i) {
      if (std::abs(channel[i] -
                   static_cast<int>(std::lround(rgb[static_cast<std::size_t>(i)] * 255))) > 3) {
        return false;
      }
    }
    return true;
  };
  std::vector<char> seen(static_cast<std::size_t>(width * height), 0);
  std::vector<Box> boxes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (seen[static_cast<std::size_t>(y * width + x)] || !matches(x, y)) continue;
      Box box{x, y, x, y};
      std::vector<std::pair<int, int>> todo = {{x, y}};
      seen[static_cast<std::size_t>(y * width + x)] = 1;
      while (!todo.empty()) {
        const auto [px, py] = todo.back();
        todo.pop_back();
        box.left = std::min(box.left, px);
        box.right = std::max(box.right, px);
        box.top = std::min(box.top, py);
        box.bottom = std::max(box.bottom, py);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          char& mark = seen[static_cast<std::size_t>(ny * width + nx)];
          if (mark || !matches(nx, ny)) continue;
          mark = 1;
          todo.push_back({nx, ny});
        }
      }
      // The legend's letters are not boxes.
      if (box.width() > 4 && box.height() > 2) boxes.push_back(box);
    }
  }
  return boxes;
}

class RollPicture : public ToolTest {};

// A meta event: FF type length data.
Bytes meta_event(std::uint8_t type, const std::string& data) {
  Bytes bytes = {0x00, 0xFF, type, static_cast<std::uint8_t>(data.size())};
  for (const char c : data) bytes.push_back(static_cast<std::uint8_t>(c));
  return bytes;
}

Bytes track_of(Bytes events) {
  for (const int end : {0x00, 0xFF, 0x2F, 0x00}) events.push_back(static_cast<std::uint8_t>(end));
  Bytes bytes = {'M', 'T', 'r', 'k'};
  put_be(bytes, static_cast<std::uint32_t>(events.size()), 4);
  bytes.insert(bytes.end(), events.begin(), events.end());
  return bytes;
}

// 96 ticks a quarter at 120 bpm in 3/4: a bar is 1.5 s. Channel 1 plays
// C4, D4 and E4 at the start of bars 1, 2 and 3; channel 2 (program 34,
// Electric Bass (finger)) C2 on the second beat; channel 10 three drums a
// beat apart whose keys lie far apart.
Bytes three_bars() {
  Bytes conductor = meta_event(0x03, "Three Bars");
  const Bytes signature = meta_event(0x58, std::string("\x03\x02\x18\x08", 4));
  conductor.insert(conductor.end(), signature.begin(), signature.end());
  const Bytes melody = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x81,
                        0x40, 0x90, 0x3E, 0x64, 0x60, 0x80, 0x3E, 0x00, 0x81,
                        0x40, 0x90, 0x40, 0x64, 0x60, 0x80, 0x40, 0x00};
  const Bytes bass = {0x00, 0xC1, 0x21, 0x60, 0x91, 0x24, 0x64, 0x60, 0x81, 0x24, 0x00};
  const Bytes drums = {0x00, 0x99, 0x24, 0x70, 0x30, 0x89, 0x24, 0x00, 0x30, 0x99, 0x2A, 0x70,
                       0x30, 0x89, 0x2A, 0x00, 0x30, 0x99, 0x31, 0x70, 0x30, 0x89, 0x31, 0x00};
  Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0, 96};
  for (const Bytes& events : {conductor, melody, bass, drums}) {
    const Bytes one = track_of(events);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// The columns of one row whose pixels have the colour, as runs' first columns.
std::vector<int> columns_of(cairo_surface_t* image, int y, const std::array<double, 3>& rgb) {
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::vector<int> columns;
  bool inside = false;
  for (int x = 0; x < cairo_image_surface_get_width(image); ++x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      const int got = static_cast<int>(pixel >> (16 - 8 * i) & 0xFF);
      same = same && std::abs(got - static_cast<int>(
                                        std::lround(rgb[static_cast<std::size_t>(i)] * 255))) <= 3;
    }
    if (same && !inside) columns.push_back(x);
    inside = same;
  }
  return columns;
}

bool is_swatch(const Box& box) {
  return box.width() == sonvel_tool::kLegendSwatchPx &&
         box.height() == sonvel_tool::kLegendSwatchPx;
}

TEST_F(RollPicture, TheLegendTheDrumLaneAndTheBarLinesLandWhereTheSongSays) {
  write("song.mid", three_bars());
  const Outcome done =
      tool({SONVEL_TOOL, "roll", "song.mid", "roll.png", "--width=800", "--height=480"});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "sonvel: roll: drew roll.png: 7 notes over 0:03.6\n");
  cairo_surface_t* image = cairo_image_surface_create_from_png(path("roll.png").c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 800);
  EXPECT_EQ(cairo_image_surface_get_height(image), 480);

  // Each channel's boxes: its legend swatch, then its notes.
  std::array<std::vector<Box>, 3> notes;
  std::vector<Box> swatches;
  const unsigned channels[] = {0, 1, 9};
  for (std::size_t i = 0; i < 3; ++i) {
    for (const Box& box : boxes_of(image, sonvel_tool::channel_colour(channels[i]))) {
      (is_swatch(box) ? swatches : notes[i]).push_back(box);
    }
    std::sort(notes[i].begin(), notes[i].end(),
              [](const Box& a, const Box& b) { return a.left < b.left; });
  }
  const std::vector<Box>& melody = notes[0];
  const std::vector<Box>& bass = notes[1];
  const std::vector<Box>& drums = notes[2];
  ASSERT_EQ(melody.size(), 3u);
  ASSERT_EQ(bass.size(), 1u);
  ASSERT_EQ(drums.size(), 3u);

  // The legend: a swatch a channel, in channel order on one line, above
  // every note.
  ASSERT_EQ(swatches.size(), 3u);
  int highestNote = 480;
  for (const auto& boxes : notes) {
    for (const Box& box : boxes) highestNote = std::min(highestNote, box.top);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(swatches[i].top, swatches[0].top);
    EXPECT_LT(swatches[i].bottom, highestNote);
    if (i > 0) {
      EXPECT_GT(swatches[i].left, swatches[i - 1].left);
    }
  }

  // Pitch up for the pitched notes: rows as high as a box.
  const int row = melody[0].height();
  EXPECT_GT(row, 2);
  EXPECT_EQ(melody[0].top - melody[1].top, 2 * row);
  EXPECT_EQ(melody[1].top - melody[2].top, 2 * row);
  EXPECT_EQ(bass[0].top - melody[0].top, 24 * row);

  // The drums: below every pitched note, one row each, next to each other
  // whatever their keys, the highest key at the top.
  const int drumRow = drums[0].height();
  EXPECT_GE(drumRow, row);
  for (const Box& drum : drums) {
    EXPECT_EQ(drum.height(), drumRow);
    EXPECT_GT(drum.top, bass[0].bottom + 1);
  }
  EXPECT_EQ(drums[0].top - drums[1].top, drumRow);  // key 36 under key 42
  EXPECT_EQ(drums[1].top - drums[2].top, drumRow);  // key 42 under key 49

  // Bars from the tempo map and the 3/4 signature. Play counts the song
  // from the end of its reset; the first note goes out a start delay after
  // that, the second bar's 1.5 s after it.
  const double pxPerMs = (melody[2].left - melody[1].left) / 1500.0;
  EXPECT_GT(pxPerMs * 1500, 100);
  const double songStart = melody[1].left - 1500 * pxPerMs;
  EXPECT_NEAR(melody[0].left - songStart, 10 * pxPerMs, 1.5);
  EXPECT_NEAR(drums[1].left - songStart, 500 * pxPerMs, 1.5);
  EXPECT_NEAR(bass[0].left - songStart, 500 * pxPerMs, 1.5);
  // Each box ends a pixel short of its note off, so that a repeated note
  // shows; the first starts a start delay late.
  EXPECT_NEAR(melody[0].width() + 1, 490 * pxPerMs, 1.5);
  EXPECT_NEAR(melody[1].width() + 1, 500 * pxPerMs, 1.5);
  EXPECT_NEAR(drums[1].width() + 1, 250 * pxPerMs, 1.5);
  // Along the empty row above the melody: a bar line at each bar's start and
  // a beat line at each other beat.
  const int y = melody[2].top - row / 2;
  const std::vector<int> bars = columns_of(image, y, sonvel_tool::kBarLineColour);
  const std::vector<int> beats = columns_of(image, y, sonvel_tool::kBeatLineColour);
  ASSERT_EQ(bars.size(), 3u);
  for (std::size_t bar = 0; bar < bars.size(); ++bar) {
    EXPECT_NEAR(bars[bar], songStart + 1500.0 * static_cast<double>(bar) * pxPerMs, 1.5) << bar;
  }
  ASSERT_EQ(beats.size(), 5u);
  const int beatsAt[] = {1, 2, 4, 5, 7};
  for (std::size_t beat = 0; beat < beats.size(); ++beat) {
    EXPECT_NEAR(beats[beat], songStart + 500.0 * beatsAt[beat] * pxPerMs, 1.5) << beat;
  }
  cairo_surface_destroy(image);

  // In SVG, the same picture sized in pixels.
  ASSERT_EQ(tool({SONVEL_TOOL, "roll", "song.mid", "roll.svg", "-q", "--width=800", "--height=480"})
                .status,
            0);
  std::ifstream svg(path("roll.svg"));
  const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("width=\"800px\" height=\"480px\""), std::string::npos)
      << text.substr(0, 300);
}

TEST(RollLegend, NamesEachChannelsProgramsAndTheDrums) {
  sonvel_tool::RollSurvey survey;
  const auto use = [&survey](unsigned channel, std::uint64_t notes, const std::string& programs) {
    survey.channels[channel].notes = notes;
    survey.channels[channel].programs.assign(programs.begin(), programs.end());
  };
  use(0, 3, std::string(1, '\0'));
  use(1, 2, "\x21\x25\x26");  // programs 34, 38 and 39
  use(5, 0, "");
  use(9, 5, std::string(1, '\0'));
  use(15, 1, "\x7f");
  using Entry = std::pair<unsigned, std::string>;
  EXPECT_EQ(sonvel_tool::legend_texts(survey),
            (std::vector<Entry>{{0, "1 Acoustic Grand Piano"},
                                {1, "2 Electric Bass (finger), Slap Bass 2 +1"},
                                {9, "10 Drums"},
                                {15, "16 Gunshot"}}));
  EXPECT_EQ(sonvel_tool::drum_label(36), "Bass Drum 1");
  EXPECT_EQ(sonvel_tool::drum_label(42), "Closed Hi-Hat");
  EXPECT_EQ(sonvel_tool::drum_label(49), "Crash Cymbal 1");
  EXPECT_EQ(sonvel_tool::drum_label(27), "High Q");
  EXPECT_EQ(sonvel_tool::drum_label(87), "Open Surdo");
  EXPECT_EQ(sonvel_tool::drum_label(26), "key 26");
  EXPECT_EQ(sonvel_tool::drum_label(88), "key 88");
}

// `count` notes in chords of a thousand, a 16th apart (24 ticks of 96): the
// notes of a chord struck and let go at once over four octaves and three
// channels, so the clock sends each chord in one firing.
Bytes many_notes(std::uint32_t count) {
  Bytes events;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto pitch = static_cast<std::uint8_t>(36 + i % 48);
    const auto channel = static_cast<std::uint8_t>(i / 48 % 3);
    const std::uint8_t delta = i > 0 && i % 1000 == 0 ? 24 : 0;
    const std::uint8_t note[] = {delta, static_cast<std::uint8_t>(0x90 | channel), pitch, 0x5A,
                                 0x00,  static_cast<std::uint8_t>(0x80 | channel), pitch, 0x00};
    events.insert(events.end(), std::begin(note), std::end(note));
  }
  Bytes bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  const Bytes one = track_of(std::move(events));
  bytes.insert(bytes.end(), one.begin(), one.end());
  return bytes;
}

std::string contents(const std::string& where) {
  std::ifstream file(where, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RollPicture, MemoryAndSizeFollowThePictureNotTheNotes) {
  write("many.mid", many_notes(400000));
  // A box per note took over a gigabyte for a million notes; the summary
  // takes what the picture's size needs, with the song the plug-in loads.
  RunLimits limits;
  limits.addressSpaceBytes = 256ull << 20;
  const Outcome svg = tool({SONVEL_TOOL, "roll", "many.mid", "many.svg"}, {}, limits);
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.err.rfind("sonvel: roll: drew many.svg: 400000 notes over ", 0), 0u) << svg.err;
  // A box of 60 bytes or more a note would make 24 MB.
  EXPECT_LT(std::filesystem::file_size(path("many.svg")), 4u << 20);
  const Outcome png = tool({SONVEL_TOOL, "roll", "many.mid", "many.png", "-q"}, {}, limits);
  ASSERT_EQ(png.status, 0) << png.err;

  // One note is one note.
  write("one.mid", many_notes(1));
  const Outcome one = tool({SONVEL_TOOL, "roll", "one.mid", "one.png"});
  EXPECT_EQ(one.err.rfind("sonvel: roll: drew one.png: 1 note over ", 0), 0u) << one.err;
}

TEST_F(RollPicture, ASongOfADayKeepsAReadableAxis) {
  // 23 hours at 120 bpm: a note every ten minutes, 96 ticks a quarter.
  Bytes events;
  for (int i = 0; i <= 23 * 6; ++i) {
    // 115200 ticks (ten minutes) less the note's 48, as a variable-length quantity.
    const Bytes note = {i == 0 ? std::uint8_t{0} : std::uint8_t{0x87},
                        i == 0 ? std::uint8_t{0} : std::uint8_t{0x83},
                        i == 0 ? std::uint8_t{0} : std::uint8_t{0x50},
                        0x90,
                        0x3C,
                        0x64,
                        0x30,
                        0x80,
                        0x3C,
                        0x00};
    events.insert(events.end(), note.begin() + (i == 0 ? 2 : 0), note.end());
  }
  Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  const Bytes one = track_of(std::move(events));
  song.insert(song.end(), one.begin(), one.end());
  write("day.mid", song);
  for (const char* axis : {"--axis=bars", "--axis=seconds"}) {
    const Outcome done =
        tool({SONVEL_TOOL, "roll", "day.mid", "day.png", "--width=800", "--height=400", axis});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.err.find(" notes over 1380:00."), std::string::npos) << done.err;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path("day.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    // Across the notes' frame, lines stand well apart.
    const std::vector<int> lines = columns_of(image, 150, sonvel_tool::kBarLineColour);
    ASSERT_GT(lines.size(), 3u) << axis;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_GE(lines[i] - lines[i - 1], sonvel_tool::kClosestLinesPx - 1) << axis << " " << i;
    }
    // The labels' band under the lanes is mostly white: labels, not a bar of ink.
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    int ink = 0, all = 0;
    for (int row = 400 - 14; row < 400 - 2; ++row) {
      for (int x = 0; x < 800; ++x, ++all) {
        std::uint32_t pixel;
        std::memcpy(&pixel, data + row * stride + x * 4, 4);
        if ((pixel & 0xFFFFFF) != 0xFFFFFF) ++ink;
      }
    }
    EXPECT_LT(ink, all / 4) << axis;
    cairo_surface_destroy(image);
  }
}

TEST_F(RollPicture, ARollIsWrittenWholeOrNotAtAll) {
  write("song.mid", three_bars());
  write_text("old.png", "the picture before");
  const std::vector<std::string> before = names_in(dir_);
  // A file that can hold 1 KB: every write past it fails (EFBIG).
  const auto small_files = [](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/bin/bash", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\""});
    return argv;
  };
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const Case cases[] = {
      {small_files({SONVEL_TOOL, "roll", "song.mid", "old.png"}),
       "sonvel: roll: cannot write 'old.png': File too large\n"},
      {small_files({SONVEL_TOOL, "roll", "song.mid", "new/deeper/roll.svg"}),
       "sonvel: roll: cannot write 'new/deeper/roll.svg': File too large\n"},
      {{SONVEL_TOOL, "roll", "song.mid", "song.mid/roll.png"},
       "sonvel: roll: cannot write 'song.mid/roll.png': Not a directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome done = tool(c.argv);
    EXPECT_EQ(done.status, 1) << c.argv.back();
    EXPECT_EQ(done.err, c.message);
    // The old picture as it was, and no file or folder made.
    EXPECT_EQ(contents(path("old.png")), "the picture before");
    EXPECT_EQ(names_in(dir_), before);
  }

  // Written whole, the picture takes the old one's place and its mode; a
  // link keeps its link and the file it names is replaced.
  std::filesystem::permissions(path("old.png"), std::filesystem::perms(0640));
  std::filesystem::create_symlink("old.png", dir_ / "link.png");
  const Outcome done = tool({SONVEL_TOOL, "roll", "song.mid", "link.png", "-q"});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.png"));
  EXPECT_EQ(contents(path("old.png")).substr(0, 4), "\x89PNG");
  EXPECT_EQ(std::filesystem::status(path("old.png")).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link.png", "old.png", "song.mid"}));
  // Folders are made for it when it is written.
  ASSERT_EQ(tool({SONVEL_TOOL, "roll", "song.mid", "new/deeper/roll.svg", "-q"}).status, 0);
  EXPECT_TRUE(exists("new/deeper/roll.svg"));
}

}  // namespace
}  // namespace tools_test
