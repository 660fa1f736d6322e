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

TEST_F(RollPicture, ANotesBoxLandsWhereItsTimeAndPitchSay) {
  // 96 ticks a quarter at 120 bpm: 500 ms a quarter. Channel 1: C4 in the
  // first quarter, D4 in the third; channel 10: a drum (C2) in the second.
  write("song.mid",
        smf(1, 96,
            {track({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x60, 0x90,
                    0x3E, 0x64, 0x60, 0x80, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
             track({0x60, 0x99, 0x24, 0x70, 0x60, 0x89, 0x24, 0x00, 0x00, 0xFF, 0x2F, 0x00})}));
  const Outcome done =
      tool({SONVEL_TOOL, "roll", "song.mid", "roll.png", "--width=800", "--height=480", "-q"});
  ASSERT_EQ(done.status, 0) << done.err;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path("roll.png").c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 800);
  EXPECT_EQ(cairo_image_surface_get_height(image), 480);

  std::vector<Box> melody = boxes_of(image, sonvel_tool::channel_colour(0));
  const std::vector<Box> drums = boxes_of(image, sonvel_tool::channel_colour(9));
  ASSERT_EQ(melody.size(), 2u);
  ASSERT_EQ(drums.size(), 1u);
  std::sort(melody.begin(), melody.end(),
            [](const Box& a, const Box& b) { return a.left < b.left; });
  const Box& c4 = melody[0];
  const Box& d4 = melody[1];
  const Box& drum = drums[0];

  // Time across, as the clock sends the notes: `sonvel log` tells when.
  const Outcome log = tool({SONVEL_TOOL, "log", "song.mid"});
  const auto sent = [&log](const char* message) {
    const std::size_t at = log.out.find(std::string(" short ") + message);
    EXPECT_NE(at, std::string::npos) << message;
    return std::stod(log.out.substr(log.out.rfind('\n', at) + 1));
  };
  const double c4On = sent("90 3c 64"), c4Off = sent("80 3c 00");
  const double drumOn = sent("99 24 70"), drumOff = sent("89 24 00");
  const double d4On = sent("90 3e 64"), d4Off = sent("80 3e 00");
  const double pxPerMs = (d4.left - c4.left) / (d4On - c4On);
  EXPECT_GT(pxPerMs * 500, 20);
  EXPECT_NEAR(drum.left - c4.left, pxPerMs * (drumOn - c4On), 1);
  // Each box ends a pixel short of its note off, so that a repeated note shows.
  EXPECT_NEAR(c4.width() + 1, pxPerMs * (c4Off - c4On), 1);
  EXPECT_NEAR(drum.width() + 1, pxPerMs * (drumOff - drumOn), 1);
  EXPECT_NEAR(d4.width() + 1, pxPerMs * (d4Off - d4On), 1);
  // Pitch up: rows as high as a box, D4 two above C4, C2 two octaves below.
  const int row = c4.height();
  EXPECT_GT(row, 2);
  EXPECT_EQ(d4.height(), row);
  EXPECT_EQ(c4.top - d4.top, 2 * row);
  EXPECT_EQ(drum.top - c4.top, 24 * row);
  cairo_surface_destroy(image);

  ASSERT_EQ(tool({SONVEL_TOOL, "roll", "song.mid", "roll.svg", "-q"}).status, 0);
  std::ifstream svg(path("roll.svg"));
  const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<svg"), std::string::npos);
}

}  // namespace
}  // namespace tools_test
