#include "sonvel/roll_picture.hpp"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace sonvel_tool {
namespace {

constexpr double kLeftMargin = 56;
constexpr double kRightMargin = 16;
constexpr double kTopMargin = 12;
constexpr double kAxisHeight = 24;
constexpr double kLaneHeight = 48;
constexpr double kLaneGap = 10;
constexpr int kLanes = 3;
constexpr double kFontSize = 10;

// Sixteen colours far enough apart to tell channels by, drums (channel 10)
// in black.
constexpr std::array<std::array<double, 3>, 16> kPalette{{
    {0.90, 0.10, 0.10},
    {0.10, 0.45, 0.85},
    {0.15, 0.65, 0.20},
    {0.95, 0.55, 0.05},
    {0.55, 0.20, 0.75},
    {0.05, 0.70, 0.70},
    {0.85, 0.25, 0.60},
    {0.55, 0.45, 0.10},
    {0.40, 0.70, 0.95},
    {0.10, 0.10, 0.10},
    {0.60, 0.85, 0.30},
    {0.95, 0.80, 0.10},
    {0.50, 0.50, 0.50},
    {0.75, 0.45, 0.35},
    {0.30, 0.30, 0.65},
    {0.95, 0.45, 0.55},
}};

const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct SurfaceCloser {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextCloser {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

void set_colour(cairo_t* cr, const std::array<double, 3>& rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], alpha);
}

void text_at(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// A line that holds each value until the next, from its first point to the end.
void step_line(cairo_t* cr, const RollLayout& layout, const std::vector<RollPoint>& points,
               double top, double low, double high) {
  if (points.empty()) return;
  const auto y_of = [&](double value) {
    return top + layout.laneHeight - (value - low) / (high - low) * layout.laneHeight;
  };
  cairo_move_to(cr, layout.x_of(points.front().ms), y_of(points.front().value));
  for (std::size_t i = 1; i < points.size(); ++i) {
    cairo_line_to(cr, layout.x_of(points[i].ms), y_of(points[i - 1].value));
    cairo_line_to(cr, layout.x_of(points[i].ms), y_of(points[i].value));
  }
  cairo_line_to(cr, layout.right, y_of(points.back().value));
  cairo_stroke(cr);
}

void draw_controller_lane(cairo_t* cr, const RollLayout& layout,
                          const std::vector<RollPoint>& points, double top) {
  for (unsigned channel = 0; channel < 16; ++channel) {
    std::vector<RollPoint> own;
    for (const RollPoint& point : points) {
      if (point.channel == channel) own.push_back(point);
    }
    set_colour(cr, channel_colour(channel));
    step_line(cr, layout, own, top, 0, 127);
  }
}

void draw(cairo_t* cr, const RollScore& score, const RollSize& size, const RollLayout& layout) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_font_size(cr, kFontSize);
  cairo_set_line_width(cr, 1);

  // Octave rows and whole seconds, faint, under everything.
  cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
  for (int pitch = layout.topPitch; layout.row_top(pitch) < layout.notesBottom; --pitch) {
    if (pitch % 12 != 0) continue;
    const double y = layout.row_top(pitch) + layout.rowHeight;
    cairo_move_to(cr, layout.left, y);
    cairo_line_to(cr, layout.right, y);
  }
  const std::uint64_t stepMs = layout.endMs > 120000 ? 10000 : layout.endMs > 20000 ? 5000 : 1000;
  for (std::uint64_t ms = 0; ms <= layout.endMs; ms += stepMs) {
    cairo_move_to(cr, layout.x_of(ms), layout.notesTop);
    cairo_line_to(cr, layout.x_of(ms), layout.laneTops[2] + layout.laneHeight);
  }
  cairo_stroke(cr);

  for (const RollNote& note : score.notes) {
    // Whole pixels keep the edges sharp; a pixel's gap at the end tells a
    // repeated note from a held one.
    const double x = std::round(layout.x_of(note.startMs));
    const double span = std::round(layout.x_of(note.endMs)) - x;
    const double width = span > 3 ? span - 1 : std::max(1.0, span);
    set_colour(cr, channel_colour(note.channel));
    cairo_rectangle(cr, x, layout.row_top(note.pitch), width, layout.rowHeight);
    cairo_fill(cr);
  }

  // Lanes: frames, then their lines.
  double lowBpm = score.tempo.front().value, highBpm = lowBpm;
  for (const RollPoint& point : score.tempo) {
    lowBpm = std::min(lowBpm, point.value);
    highBpm = std::max(highBpm, point.value);
  }
  if (highBpm - lowBpm < 1) {
    lowBpm -= 10;
    highBpm += 10;
  }
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_rectangle(cr, layout.left, layout.notesTop, layout.right - layout.left,
                  layout.notesBottom - layout.notesTop);
  for (const double top : layout.laneTops) {
    cairo_rectangle(cr, layout.left, top, layout.right - layout.left, layout.laneHeight);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  step_line(cr, layout, score.tempo, layout.laneTops[0], lowBpm, highBpm);
  draw_controller_lane(cr, layout, score.volume, layout.laneTops[1]);
  draw_controller_lane(cr, layout, score.pan, layout.laneTops[2]);

  // Labels.
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  for (int pitch = layout.topPitch; layout.row_top(pitch) < layout.notesBottom; --pitch) {
    if (pitch % 12 != 0 || pitch < 0) continue;
    text_at(cr, 4, layout.row_top(pitch) + layout.rowHeight,
            kNoteNames[pitch % 12] + std::to_string(pitch / 12 - 1));
  }
  char bpm[32];
  std::snprintf(bpm, sizeof bpm, "%.0f-%.0f", lowBpm, highBpm);
  text_at(cr, 4, layout.laneTops[0] + kFontSize, "tempo");
  text_at(cr, 4, layout.laneTops[0] + 2 * kFontSize + 2, bpm);
  text_at(cr, 4, layout.laneTops[1] + kFontSize, "volume");
  text_at(cr, 4, layout.laneTops[2] + kFontSize, "pan");
  const double axis = layout.laneTops[2] + layout.laneHeight + kFontSize + 4;
  for (std::uint64_t ms = 0; ms <= layout.endMs; ms += stepMs) {
    text_at(cr, layout.x_of(ms) - 3, axis, std::to_string(ms / 1000) + " s");
  }

  if (score.loopMs) {
    const double x = layout.x_of(*score.loopMs);
    const double dash[] = {4, 3};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_source_rgb(cr, 0.85, 0, 0);
    cairo_move_to(cr, x, layout.notesTop);
    cairo_line_to(cr, x, layout.laneTops[2] + layout.laneHeight);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    text_at(cr, std::min(x + 3, size.widthPx - 28.0), layout.notesTop + kFontSize, "loop");
  }
}

std::string lowered_extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

double RollLayout::x_of(std::uint64_t ms) const {
  return left + (right - left) * static_cast<double>(ms) / static_cast<double>(endMs);
}

double RollLayout::row_top(int pitch) const { return notesTop + (topPitch - pitch) * rowHeight; }

RollLayout roll_layout(const RollScore& score, const RollSize& size) {
  RollLayout layout;
  layout.left = kLeftMargin;
  layout.right = size.widthPx - kRightMargin;
  layout.notesTop = kTopMargin;
  layout.laneHeight = kLaneHeight;
  const double lanesTop = size.heightPx - kAxisHeight - kLanes * (kLaneHeight + kLaneGap);
  for (int lane = 0; lane < kLanes; ++lane) {
    layout.laneTops[static_cast<std::size_t>(lane)] =
        lanesTop + kLaneGap + lane * (kLaneHeight + kLaneGap);
  }
  // A row above the highest note and one below the lowest.
  layout.topPitch = score.highestPitch + 1;
  const int rows = score.highestPitch - score.lowestPitch + 3;
  layout.rowHeight = std::floor((lanesTop - kTopMargin) / rows);
  layout.notesBottom = layout.notesTop + rows * layout.rowHeight;
  layout.endMs = std::max<std::uint64_t>(score.endMs, 1);
  return layout;
}

std::array<double, 3> channel_colour(unsigned channel) { return kPalette[channel % 16]; }

bool roll_format_known(const std::string& path) {
  const std::string extension = lowered_extension(path);
  return extension == ".png" || extension == ".svg";
}

bool draw_roll(const RollScore& score, const RollSize& size, const std::string& path,
               std::string* error) {
  if (!roll_format_known(path)) {
    *error = "'" + path + "' is neither a .png nor an .svg file";
    return false;
  }
  const std::string extension = lowered_extension(path);
  const RollLayout layout = roll_layout(score, size);
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::unique_ptr<cairo_surface_t, SurfaceCloser> surface(
      extension == ".svg"
          ? cairo_svg_surface_create(path.c_str(), size.widthPx, size.heightPx)
          : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.widthPx),
                                       static_cast<int>(size.heightPx)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write '" + path +
             "': " + cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  {
    std::unique_ptr<cairo_t, ContextCloser> context(cairo_create(surface.get()));
    draw(context.get(), score, size, layout);
  }
  cairo_surface_flush(surface.get());
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (extension == ".png") {
    status = cairo_surface_write_to_png(surface.get(), path.c_str());
  } else {
    cairo_surface_finish(surface.get());
    status = cairo_surface_status(surface.get());
  }
  surface.reset();
  // Cairo's text keeps the font caches it filled for the process's life; they
  // are given back here, once the picture is done, so a run ends with nothing
  // left allocated.
  cairo_debug_reset_static_data();
  FcFini();
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write '" + path + "': " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace sonvel_tool
