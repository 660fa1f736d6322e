/*
 * Lays out the piano roll and draws it with Cairo as PNG or SVG. roll_layout fixes the margins,
 * rows, lanes and label steps from the survey; summary_plan passes its column count and bar stride
 * on to whoever builds the summary; draw_roll then paints survey and summary by that same layout.
 * One column is one pixel, so the summary must have been made for the layout it is drawn with. The
 * bytes go through write_to_file into a RollFile, which puts them in place only when all went
 * well.
 */
#include "sonvel/roll_picture.hpp"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "sonvel/gm_names.hpp"
#include "sonvel/roll_file.hpp"
#include "sonvel/time_text.hpp"

namespace sonvel_tool {
namespace {

constexpr double kRightMargin = 16;
constexpr double kTopMargin = 6;
constexpr double kTitleSize = 13;
constexpr double kFontSize = 10;
constexpr double kLegendRowPx = 16;
constexpr double kLegendSpacingPx = 14;
constexpr double kAxisHeight = 24;
constexpr double kLaneHeight = 48;
constexpr double kLaneGap = 10;
// Has to agree with the three entries of lane_scales and with laneTops, whose last lane is
// addressed as index 2.
constexpr int kLanes = 3;
constexpr double kDrumGap = 8;
// A drum row that holds its name.
constexpr double kDrumRowPx = 9;
// The notes keep at least this much height, whatever the legend takes.
constexpr double kLeastNotesPx = 40;
// A legend entry names at most this many programs.
constexpr std::size_t kProgramsNamed = 2;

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
constexpr std::array<double, 3> kTextColour{0.2, 0.2, 0.2};
constexpr std::array<double, 3> kTitleColour{0.15, 0.15, 0.15};
constexpr std::array<double, 3> kFrameColour{0.6, 0.6, 0.6};
constexpr std::array<double, 3> kOctaveColour{0.9, 0.9, 0.9};
constexpr std::array<double, 3> kScaleColour{0.93, 0.93, 0.93};

const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct SurfaceCloser {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextCloser {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

void set_colour(cairo_t* cr, const std::array<double, 3>& rgb) {
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
}

void use_font(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

void text_at(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// Text measured before anything is drawn, on a surface of its own.
class Measure {
 public:
  // One pixel is enough, as nothing is painted: Cairo needs a context before it can measure text.
  Measure()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)),
        context_(cairo_create(surface_.get())) {}
  double width(const std::string& text, double size = kFontSize, bool bold = false) {
    use_font(context_.get(), size, bold);
    return text_width(context_.get(), text);
  }

 private:
  // Declared before the context, so the context is destroyed first.
  Surface surface_;
  Context context_;
};

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, std::fabs(value - std::round(value)) < 0.05 ? "%.0f" : "%.1f",
                value);
  return text;
}

// The tempo lane's scale: a constant tempo is one line in the middle.
struct TempoScale {
  double low, high;
  std::vector<std::pair<double, std::string>> marks;
};
TempoScale tempo_scale(const RollSurvey& survey) {
  if (survey.highBpm - survey.lowBpm < 0.05) {
    return {survey.lowBpm - 10, survey.lowBpm + 10, {{survey.lowBpm, number_text(survey.lowBpm)}}};
  }
  return {
      survey.lowBpm,
      survey.highBpm,
      {{survey.highBpm, number_text(survey.highBpm)}, {survey.lowBpm, number_text(survey.lowBpm)}}};
}

struct LaneScale {
  const char* name;
  double low, high;
  std::vector<std::pair<double, std::string>> marks;
};
// The order, tempo, volume, pan, is the order of laneTops; draw_lanes and draw_labels pair the two
// by index.
std::array<LaneScale, 3> lane_scales(const RollSurvey& survey) {
  TempoScale tempo = tempo_scale(survey);
  return {{{"tempo", tempo.low, tempo.high, std::move(tempo.marks)},
           {"volume", 0, 127, {{127, "127"}, {64, "64"}, {0, "0"}}},
           {"pan", 0, 127, {{127, "R"}, {64, "C"}, {0, "L"}}}}};
}

std::string details_text(const RollSurvey& survey, TimeAxis axis) {
  std::string text;
  if (axis == TimeAxis::Bars) {
    text += std::to_string(survey.signature.numerator) + "/" +
            std::to_string(survey.signature.denominator) + ", ";
  }
  // The same threshold as in tempo_scale, so the heading shows one tempo exactly when the lane
  // does.
  text += survey.highBpm - survey.lowBpm < 0.05
              ? number_text(survey.lowBpm) + " bpm"
              : number_text(survey.lowBpm) + "-" + number_text(survey.highBpm) + " bpm";
  // An hour or more reads as hours.
  text += ", " + (survey.endMs >= 3600000 ? time_label(survey.endMs, 1000, survey.endMs)
                                          : minutes_seconds(survey.endMs));
  if (!survey.complete) text += " shown";
  return text;
}

// Entries placed in rows from `left` to `right`; the rows they take.
int place_legend(std::vector<LegendEntry>& entries, Measure& measure, double left, double right,
                 double top) {
  if (entries.empty()) return 0;
  double x = left;
  int rows = 1;
  for (LegendEntry& entry : entries) {
    const double width = kLegendSwatchPx + 4 + measure.width(entry.text) + kLegendSpacingPx;
    // A new row is begun only when this one already holds an entry; an entry wider than the whole
    // row would else leave an empty row above it.
    if (x + width > right && x > left) {
      x = left;
      ++rows;
    }
    entry.x = x;
    entry.y = top + (rows - 1) * kLegendRowPx + 3;
    x += width;
  }
  return rows;
}

std::string lowered_extension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower is undefined for most negative values, which a plain char can hold for bytes above
  // 127.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// ---- drawing ----

void draw_grid(cairo_t* cr, const RollSummary& summary, const RollLayout& layout) {
  const double bottom = layout.laneTops[2] + layout.laneHeight;
  cairo_set_line_width(cr, 1);
  set_colour(cr, kOctaveColour);
  for (int row = 0; row < layout.pitchRows; ++row) {
    const int pitch = layout.topPitch - row;
    if (pitch % 12 != 0) continue;
    // Pitches divisible by 12 are the Cs. The line runs along the bottom edge of the row, and the
    // half pixel puts a one-pixel stroke squarely on one row of pixels instead of blurring it over
    // two.
    const double y = std::round(layout.row_top(pitch) + layout.rowHeight) - 0.5;
    cairo_move_to(cr, layout.left, y);
    cairo_line_to(cr, layout.right, y);
  }
  cairo_stroke(cr);
  const auto line_at = [&](double ms) {
    const double x = std::floor(layout.x_of(ms)) + 0.5;
    cairo_move_to(cr, x, layout.notesTop);
    cairo_line_to(cr, x, bottom);
  };
  if (layout.axis == TimeAxis::Seconds) {
    set_colour(cr, kBarLineColour);
    // The step has to be above zero or this would not end; roll_layout sets it whenever the axis
    // is in seconds.
    for (std::uint64_t ms = 0; ms <= layout.endMs; ms += layout.secondsStepMs) {
      line_at(static_cast<double>(ms));
    }
    cairo_stroke(cr);
    return;
  }
  // Beats under bars.
  set_colour(cr, kBeatLineColour);
  // Two passes, because one stroke has one colour and a bar line should lie over beats that fall
  // on the same pixel.
  for (const GridLine& line : summary.lines) {
    if (!line.startsBar) line_at(line.ms);
  }
  cairo_stroke(cr);
  set_colour(cr, kBarLineColour);
  for (const GridLine& line : summary.lines) {
    if (line.startsBar) line_at(line.ms);
  }
  cairo_stroke(cr);
}

// Each row's runs of one channel's cells as one box.
void draw_cells(cairo_t* cr, const RollSummary& summary, unsigned row, double top, double height,
                double left) {
  // A cell holds 0 for nothing or the channel plus 1. Cells 0 3 3 3 0 from column 0 become one box
  // three pixels wide, starting at left + 1, in the colour of channel index 2. Joining equal
  // neighbours keeps an SVG from getting a box for each pixel.
  unsigned column = 0;
  while (column < summary.columns) {
    const std::uint8_t value = summary.cell(column, row);
    if (value == 0) {
      ++column;
      continue;
    }
    const unsigned start = column;
    while (column < summary.columns && summary.cell(column, row) == value) ++column;
    set_colour(cr, channel_colour(value - 1u));
    cairo_rectangle(cr, left + start, top, column - start, height);
    cairo_fill(cr);
  }
}

void draw_notes(cairo_t* cr, const RollSummary& summary, const RollLayout& layout) {
  for (int row = 0; row < layout.pitchRows; ++row) {
    const int pitch = layout.topPitch - row;
    // The spare row over the highest note or under the lowest can lie outside 0 to 127; pitch 128
    // would read the summary's row for drum key 0 instead.
    if (pitch < 0 || pitch > 127) continue;
    draw_cells(cr, summary, static_cast<unsigned>(pitch), layout.row_top(pitch), layout.rowHeight,
               layout.left);
  }
  for (std::size_t index = 0; index < layout.drumKeys.size(); ++index) {
    // Drum keys follow the 128 pitches in the summary, so key 36 is row 164.
    draw_cells(cr, summary, 128u + layout.drumKeys[index], layout.drum_row_top(index),
               layout.drumRowHeight, layout.left);
  }
}

// A line that holds each value until the next: in each column, from the
// first value sent there through the lowest and highest to the last.
void lane_line(cairo_t* cr, const RollLayout& layout, const std::vector<ColumnValues>& values,
               double top, double low, double high) {
  // Cairo's y grows downward, so the value is turned over: in a 48 px lane from 0 to 127, 127 lies
  // at top and 0 at top + 48. low and high must differ.
  const auto y_of = [&](double value) {
    return top + layout.laneHeight - (value - low) / (high - low) * layout.laneHeight;
  };
  bool started = false;
  double last = 0;
  for (unsigned column = 0; column < values.size(); ++column) {
    const ColumnValues& here = values[column];
    // A column with nothing sent in it is skipped, and the next one set first draws level at the
    // old value up to its own x, then steps to the new.
    if (!here.set) continue;
    const double x = layout.left + column + 0.5;
    if (!started) {
      cairo_move_to(cr, x, y_of(here.first));
      started = true;
    } else {
      cairo_line_to(cr, x, y_of(last));
      cairo_line_to(cr, x, y_of(here.first));
    }
    cairo_line_to(cr, x, y_of(here.low));
    cairo_line_to(cr, x, y_of(here.high));
    cairo_line_to(cr, x, y_of(here.last));
    last = here.last;
  }
  // No value at all means no path, so there is nothing to stroke.
  if (!started) return;
  cairo_line_to(cr, layout.right, y_of(last));
  cairo_stroke(cr);
}

void draw_lanes(cairo_t* cr, const RollSurvey& survey, const RollSummary& summary,
                const RollLayout& layout) {
  const std::array<LaneScale, 3> scales = lane_scales(survey);
  const double width = layout.right - layout.left;
  cairo_set_line_width(cr, 1);
  // The scales' lines, faint, then the frames.
  set_colour(cr, kScaleColour);
  for (std::size_t lane = 0; lane < scales.size(); ++lane) {
    const LaneScale& scale = scales[lane];
    for (const auto& [value, text] : scale.marks) {
      const double y =
          std::round(layout.laneTops[lane] + layout.laneHeight -
                     (value - scale.low) / (scale.high - scale.low) * layout.laneHeight) +
          0.5;
      cairo_move_to(cr, layout.left, y);
      cairo_line_to(cr, layout.right, y);
    }
  }
  cairo_stroke(cr);
  // Each frame on the pixels just outside what it holds.
  const auto frame = [&](double top, double bottom) {
    cairo_rectangle(cr, layout.left - 0.5, std::round(top) - 0.5, width + 1,
                    std::round(bottom) - std::round(top) + 1);
  };
  set_colour(cr, kFrameColour);
  if (layout.pitchRows > 0) frame(layout.notesTop, layout.notesBottom);
  if (!layout.drumKeys.empty()) frame(layout.drumsTop, layout.drumsBottom);
  for (const double top : layout.laneTops) frame(top, top + layout.laneHeight);
  cairo_stroke(cr);
  set_colour(cr, kTextColour);
  lane_line(cr, layout, summary.tempo, layout.laneTops[0], scales[0].low, scales[0].high);
  // A channel without values draws nothing, as lane_line returns early. Where lines coincide, the
  // higher channel covers the lower.
  for (unsigned channel = 0; channel < kChannels; ++channel) {
    set_colour(cr, channel_colour(channel));
    lane_line(cr, layout, summary.volume[channel], layout.laneTops[1], 0, 127);
    lane_line(cr, layout, summary.pan[channel], layout.laneTops[2], 0, 127);
  }
}

// Labels down the left margin: each kept only clear of the one above it.
struct SideLabel {
  double baseline;
  std::string text;
  bool right = false;  // against the plot, else at the margin's start
};
// The labels must come from top to bottom, since keep_apart compares each with the last one kept;
// where they crowd, the upper one wins.
void draw_side_labels(cairo_t* cr, const RollLayout& layout, std::vector<SideLabel> labels,
                      double size) {
  use_font(cr, size);
  std::vector<Span> spans;
  // Letters stand about four fifths of the size above the baseline.
  for (const SideLabel& label : labels)
    spans.push_back({label.baseline - size * 0.8, label.baseline});
  for (const std::size_t kept : keep_apart(spans, 1)) {
    const SideLabel& label = labels[kept];
    const double x = label.right ? layout.left - 4 - text_width(cr, label.text) : 4;
    text_at(cr, x, label.baseline, label.text);
  }
}

void draw_labels(cairo_t* cr, const RollSurvey& survey, const RollSummary& summary,
                 const RollLayout& layout, const RollSize& size) {
  set_colour(cr, kTextColour);
  // Octaves of the pitched rows.
  std::vector<SideLabel> pitches;
  for (int row = 0; row < layout.pitchRows; ++row) {
    const int pitch = layout.topPitch - row;
    if (pitch % 12 != 0 || pitch < 0) continue;
    // Pitch 60 gives 60 / 12 - 1 = 4, so it is labelled C4, and pitch 0 is C-1.
    pitches.push_back({layout.row_top(pitch) + layout.rowHeight,
                       kNoteNames[pitch % 12] + std::to_string(pitch / 12 - 1), true});
  }
  draw_side_labels(cr, layout, pitches, kFontSize);
  // Drum sounds, as large as their rows allow.
  const double drumSize = std::clamp(layout.drumRowHeight, 7.0, kFontSize);
  std::vector<SideLabel> drums;
  for (std::size_t index = 0; index < layout.drumKeys.size(); ++index) {
    const double centre = layout.drum_row_top(index) + layout.drumRowHeight / 2;
    // About a third of the size below the centre sets the letters in the middle of the row.
    drums.push_back({centre + drumSize * 0.35, drum_label(layout.drumKeys[index]), true});
  }
  draw_side_labels(cr, layout, drums, drumSize);
  // The lanes' names and scales.
  const std::array<LaneScale, 3> scales = lane_scales(survey);
  use_font(cr, kFontSize);
  for (std::size_t lane = 0; lane < scales.size(); ++lane) {
    const LaneScale& scale = scales[lane];
    const double top = layout.laneTops[lane];
    text_at(cr, 4, top + kFontSize, scale.name);
    std::vector<SideLabel> marks;
    for (const auto& [value, text] : scale.marks) {
      // The same height as the mark's line in draw_lanes, which has to follow if this changes.
      const double y = top + layout.laneHeight -
                       (value - scale.low) / (scale.high - scale.low) * layout.laneHeight;
      // Inside the lane, however near its edge.
      const double baseline =
          std::clamp(y + kFontSize * 0.35, top + kFontSize, top + layout.laneHeight);
      marks.push_back({baseline, text, true});
    }
    draw_side_labels(cr, layout, marks, kFontSize);
  }

  // The time axis: each label kept only clear of the one before it, and
  // inside the picture.
  struct AxisLabel {
    double x;
    std::string text;
  };
  std::vector<AxisLabel> axis;
  if (layout.axis == TimeAxis::Bars) {
    for (const GridLine& line : summary.lines) {
      // labelBars is a multiple of lineBars, so each bar to be labelled is among the summary's
      // lines; with labelBars 4 these are bars such as 1, 5 and 9.
      if (!line.startsBar || (line.bar - 1) % layout.barSteps.labelBars != 0) continue;
      axis.push_back({std::floor(layout.x_of(line.ms)) + 2, std::to_string(line.bar)});
    }
  } else {
    for (std::uint64_t ms = 0; ms <= layout.endMs; ms += layout.secondsStepMs) {
      const std::string text = time_label(ms, layout.secondsStepMs, layout.endMs);
      const double x = layout.x_of(static_cast<double>(ms)) - text_width(cr, text) / 2;
      axis.push_back({std::max(x, 2.0), text});
    }
  }
  std::vector<Span> spans;
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < axis.size(); ++i) {
    const double width = text_width(cr, axis[i].text);
    // Dropped before keep_apart, so a label that would run off the picture cannot push out
    // another. inside maps the spans left back to their labels.
    if (axis[i].x + width > size.widthPx - 2.0) continue;
    spans.push_back({axis[i].x, axis[i].x + width});
    inside.push_back(i);
  }
  for (const std::size_t kept : keep_apart(spans, kLabelGapPx)) {
    text_at(cr, axis[inside[kept]].x, layout.axisBaseline, axis[inside[kept]].text);
  }
  if (layout.axis == TimeAxis::Bars) {
    const char* unit = "bar";
    text_at(cr, 4, layout.axisBaseline, unit);
  }
}

void draw_heading(cairo_t* cr, const RollLayout& layout, const RollSize& size) {
  const double baseline = kTopMargin + kTitleSize;
  use_font(cr, kFontSize);
  const double detailsWidth = text_width(cr, layout.details);
  use_font(cr, kTitleSize, true);
  std::string title = layout.title;
  const double room = size.widthPx - 8.0;
  // The title first; the details only where they fit beside it.
  while (title.size() > 1 && text_width(cr, title) > room) {
    title.pop_back();
    while (!title.empty() && (static_cast<unsigned char>(title.back()) & 0xC0) == 0x80) {
      title.pop_back();
    }
  }
  if (title != layout.title && !title.empty()) {
    title.pop_back();
    title += "…";
  }
  set_colour(cr, kTitleColour);
  text_at(cr, 4, baseline, title);
  const double titleWidth = text_width(cr, title);
  use_font(cr, kFontSize);
  // 4 px before the title, 16 between the two: in a picture 1200 wide with details 200 wide, the
  // title may take up to 964 for the details to appear.
  if (4 + titleWidth + 16 + detailsWidth <= size.widthPx - kRightMargin) {
    set_colour(cr, kTextColour);
    text_at(cr, size.widthPx - kRightMargin - detailsWidth, baseline, layout.details);
  }
  for (const LegendEntry& entry : layout.legend) {
    set_colour(cr, channel_colour(entry.channel));
    cairo_rectangle(cr, entry.x, entry.y, kLegendSwatchPx, kLegendSwatchPx);
    cairo_fill(cr);
    set_colour(cr, kTextColour);
    text_at(cr, entry.x + kLegendSwatchPx + 4, entry.y + kLegendSwatchPx - 1, entry.text);
  }
}

// Later steps paint over earlier ones: the white ground first, then the grid, the notes on it, and
// the loop mark last over them all.
void draw(cairo_t* cr, const RollSurvey& survey, const RollSummary& summary,
          const RollLayout& layout, const RollSize& size) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  draw_grid(cr, summary, layout);
  draw_notes(cr, summary, layout);
  draw_lanes(cr, survey, summary, layout);
  draw_labels(cr, survey, summary, layout, size);
  draw_heading(cr, layout, size);
  if (survey.loopMs) {
    const double x = std::floor(layout.x_of(static_cast<double>(*survey.loopMs))) + 0.5;
    const double dash[] = {4, 3};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_source_rgb(cr, 0.85, 0, 0);
    cairo_move_to(cr, x, layout.notesTop);
    cairo_line_to(cr, x, layout.laneTops[2] + layout.laneHeight);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    use_font(cr, kFontSize);
    text_at(cr, std::min(x + 3, size.widthPx - 28.0), layout.notesTop + kFontSize, "loop");
  }
}

// Cairo's text keeps the font caches it filled (measuring the layout, then
// drawing) for the process's life; they are given back once the picture is
// done or has failed, so a run ends with nothing left allocated.
struct FontCaches {
  FontCaches() = default;
  FontCaches(const FontCaches&) = delete;
  FontCaches& operator=(const FontCaches&) = delete;
  ~FontCaches() {
    // Cairo lets go of its fonts first, as they use Fontconfig's data, which FcFini then frees. No
    // Cairo object may be alive at this point.
    cairo_debug_reset_static_data();
    FcFini();
  }
};

// Cairo learns only that writing failed; the reason stays in the RollFile, where draw_roll fetches
// it with write_failure.
cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<RollFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                              : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// With left 60 and 1124 columns, 5000 ms of 10000 lies at 60 + 562 = 622. roll_layout keeps endMs
// at 1 or more, so the division holds.
double RollLayout::x_of(double ms) const {
  return left + columns * ms / static_cast<double>(endMs);
}

double RollLayout::row_top(int pitch) const { return notesTop + (topPitch - pitch) * rowHeight; }

double RollLayout::drum_row_top(std::size_t index) const {
  return drumsTop + static_cast<double>(index) * drumRowHeight;
}

// One text for each channel that has notes, numbered from 1. Two programs are named and the rest
// counted, so five programs end in +3; the drum channel just says Drums.
std::vector<std::pair<unsigned, std::string>> legend_texts(const RollSurvey& survey) {
  std::vector<std::pair<unsigned, std::string>> texts;
  for (unsigned channel = 0; channel < kChannels; ++channel) {
    const ChannelUse& use = survey.channels[channel];
    if (use.notes == 0) continue;
    std::string text = std::to_string(channel + 1) + " ";
    if (channel == kDrumChannel) {
      text += "Drums";
    } else {
      for (std::size_t i = 0; i < use.programs.size() && i < kProgramsNamed; ++i) {
        text += (i > 0 ? ", " : "") + std::string(gm_program_name(use.programs[i]));
      }
      if (use.programs.size() > kProgramsNamed) {
        text += " +" + std::to_string(use.programs.size() - kProgramsNamed);
      }
    }
    texts.emplace_back(channel, text);
  }
  return texts;
}

std::string drum_label(unsigned key) {
  const char* name = gm_drum_name(key);
  return name != nullptr ? name : "key " + std::to_string(key);
}

// Works from the outside in: the margins give the column count, the title, legend, lanes and axis
// take their heights, and the rows share what is left. Label widths are measured at kFontSize, so
// the font has to match the one used for drawing.
RollLayout roll_layout(const RollSurvey& survey, const SongMeta& meta, const std::string& file,
                       const RollSize& size, TimeAxis axis) {
  Measure measure;
  RollLayout layout;
  layout.size = size;
  // A song without bars falls back to seconds even when bars were asked for; the rest of the code
  // asks layout.axis, not the parameter.
  layout.axis = axis == TimeAxis::Bars && survey.hasBars ? TimeAxis::Bars : TimeAxis::Seconds;
  layout.endMs = std::max<std::uint64_t>(survey.endMs, 1);
  const std::string name = std::filesystem::path(file).filename().string();
  layout.title = meta.title.empty() ? name : meta.title + " (" + name + ")";
  layout.details = details_text(survey, layout.axis);
  // From the highest key down, so index 0 is the top drum row.
  for (int key = 127; key >= 0; --key) {
    if (survey.drumKeys[static_cast<std::size_t>(key)]) {
      layout.drumKeys.push_back(static_cast<std::uint8_t>(key));
    }
  }

  // The margin holds the widest of the rows' and the lanes' labels.
  double rowLabels = measure.width("C-1");
  for (const std::uint8_t key : layout.drumKeys) {
    rowLabels = std::max(rowLabels, measure.width(drum_label(key)));
  }
  double names = 0, marks = 0;
  for (const LaneScale& scale : lane_scales(survey)) {
    names = std::max(names, measure.width(scale.name));
    for (const auto& mark : scale.marks) marks = std::max(marks, measure.width(mark.second));
  }
  const double margin = std::ceil(std::max(rowLabels, names + 6 + marks) + 12);
  // Long drum names may take at most a third of the picture: 66 px when it is 200 wide. At least
  // one column is left, whatever the size.
  layout.left = std::min(margin, std::floor(size.widthPx / 3.0));
  layout.right = std::max(layout.left + 1, std::floor(size.widthPx - kRightMargin));
  layout.columns = static_cast<unsigned>(layout.right - layout.left);

  // Top down: the title, the legend, the rows; bottom up: the axis, the lanes.
  const double legendTop = kTopMargin + kTitleSize + 6;
  const double lanesTop = size.heightPx - kAxisHeight - kLanes * (kLaneHeight + kLaneGap);
  // With the legend starting at 25, a picture 300 high has lanesTop 300 - 24 - 3 * 58 = 102, so
  // (102 - 25 - 40) / 16 allows 2 legend rows.
  const int mostLegendRows =
      std::max(1, static_cast<int>((lanesTop - legendTop - kLeastNotesPx) / kLegendRowPx));
  for (const auto& [channel, text] : legend_texts(survey)) layout.legend.push_back({channel, text});
  int legendRows = place_legend(layout.legend, measure, layout.left, layout.right, legendTop);
  if (legendRows > mostLegendRows) {
    // The channel numbers alone, then as many as fit.
    for (LegendEntry& entry : layout.legend) entry.text = std::to_string(entry.channel + 1);
    legendRows = place_legend(layout.legend, measure, layout.left, layout.right, legendTop);
    // The same + 3 as place_legend adds, so entries in the last row allowed stay.
    std::erase_if(layout.legend, [&](const LegendEntry& entry) {
      return entry.y > legendTop + (mostLegendRows - 1) * kLegendRowPx + 3;
    });
    legendRows = std::min(legendRows, mostLegendRows);
  }
  layout.notesTop = legendTop + legendRows * kLegendRowPx + 4;

  layout.laneHeight = kLaneHeight;
  for (int lane = 0; lane < kLanes; ++lane) {
    layout.laneTops[static_cast<std::size_t>(lane)] =
        lanesTop + kLaneGap + lane * (kLaneHeight + kLaneGap);
  }
  // A row above the highest note and one below the lowest.
  layout.pitchRows =
      survey.pitched || layout.drumKeys.empty() ? survey.highestPitch - survey.lowestPitch + 3 : 0;
  // Notes from 60 to 72 take 15 rows, with 73 on top and 59 at the bottom. A song of drums alone
  // gets no pitched rows, while one with no notes at all still does.
  layout.topPitch = survey.highestPitch + 1;
  const auto drumRows = static_cast<int>(layout.drumKeys.size());
  const double gap = layout.pitchRows > 0 && drumRows > 0 ? kDrumGap : 0;
  const double room = std::max(1.0, lanesTop - layout.notesTop - gap);
  // A drum row is tall enough for its name where the drums take at most half
  // the room; the pitched rows share the rest.
  const auto whole_rows = [](double space, int count) {
    const double height = space / std::max(1, count);
    // Whole heights keep the rows even: 14.7 becomes 14. Under one pixel the fraction stays, as
    // rounding down would leave no height at all.
    return std::floor(height) >= 1 ? std::floor(height) : height;
  };
  layout.rowHeight = whole_rows(room, layout.pitchRows + drumRows);
  layout.drumRowHeight = layout.rowHeight;
  // With 380 px of room, 50 pitched rows and 10 drum rows, all start at 6 px. Ten rows of 9 px
  // take 90, under half of 380, so the drums get 9 and the pitched rows floor(290 / 50) = 5.
  if (drumRows > 0 && layout.rowHeight < kDrumRowPx && drumRows * kDrumRowPx <= room / 2) {
    layout.drumRowHeight = kDrumRowPx;
    if (layout.pitchRows > 0) {
      layout.rowHeight = whole_rows(room - drumRows * kDrumRowPx, layout.pitchRows);
    }
  }
  const double pitchRoom = room - drumRows * layout.drumRowHeight;
  if (layout.pitchRows > 0) {
    // What whole rows leave over becomes more rows around the notes, above
    // and below, as far as there are pitches.
    auto spare =
        static_cast<int>((pitchRoom - layout.pitchRows * layout.rowHeight) / layout.rowHeight);
    // In that example 290 - 250 = 40 px are over, 8 rows of 5 px: 4 go above and 4 below. With a
    // highest note of 127, topPitch is 128 and above becomes -1, which takes away the row that has
    // no pitch and adds it to the spare ones.
    const int above = std::min(spare / 2, 127 - layout.topPitch);
    layout.topPitch += above;
    layout.pitchRows += above;
    spare -= above;
    const int lowestRow = layout.topPitch - layout.pitchRows + 1;
    layout.pitchRows += std::max(0, std::min(spare, lowestRow));
  }
  layout.notesBottom = layout.notesTop + layout.pitchRows * layout.rowHeight;
  layout.drumsTop = layout.notesBottom + gap;
  layout.drumsBottom = layout.drumsTop + drumRows * layout.drumRowHeight;
  layout.axisBaseline = layout.laneTops[2] + layout.laneHeight + kFontSize + 4;

  if (layout.axis == TimeAxis::Bars) {
    layout.barSteps = bar_steps(survey.lastBar - survey.firstBar + 1, survey.signature.numerator,
                                layout.columns, measure.width(std::to_string(survey.lastBar)));
  } else {
    // The step is not known yet, and it decides whether tenths are shown, so both forms are
    // measured and the wider one is used.
    const double widest = std::max(measure.width(time_label(layout.endMs, 100, layout.endMs)),
                                   measure.width(time_label(layout.endMs, 1000, layout.endMs)));
    layout.secondsStepMs = seconds_step_ms(layout.endMs, layout.columns, widest);
  }
  return layout;
}

// Built from the layout so that the summary's columns and lines match what draw_roll expects; the
// lines are asked for only on a bar axis.
SummaryPlan summary_plan(const RollLayout& layout) {
  SummaryPlan plan;
  plan.columns = layout.columns;
  plan.lines = layout.axis == TimeAxis::Bars;
  plan.barStride = layout.barSteps.lineBars;
  plan.beats = layout.barSteps.beats;
  return plan;
}

std::array<double, 3> channel_colour(unsigned channel) { return kPalette[channel % 16]; }

bool roll_format_known(const std::string& path) {
  const std::string extension = lowered_extension(path);
  return extension == ".png" || extension == ".svg";
}

// Returns false with *error set when a step it checks fails, and the RollFile, not committed then,
// removes what it made.
bool draw_roll(const RollSurvey& survey, const RollSummary& summary, const RollLayout& layout,
               const std::string& path, std::string* error) {
  // Declared first to be destroyed last, after the surface and context are gone.
  const FontCaches caches;
  if (!roll_format_known(path)) {
    *error = "'" + path + "' is neither a .png nor an .svg file";
    return false;
  }
  RollFile file(path);
  if (!file.open(error)) return false;
  const bool svg = lowered_extension(path) == ".svg";
  const RollSize& size = layout.size;
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  {
    // An SVG surface writes to the file itself, while an image surface keeps its pixels until the
    // PNG is written below. The file outlives the surface, which holds its address.
    Surface surface(
        svg ? cairo_svg_surface_create_for_stream(write_to_file, &file, size.widthPx, size.heightPx)
            : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.widthPx),
                                         static_cast<int>(size.heightPx)));
    status = cairo_surface_status(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) {
      // Sizes in pixels, as --width and --height give them.
      if (svg) cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
      {
        Context context(cairo_create(surface.get()));
        draw(context.get(), survey, summary, layout, size);
      }
      cairo_surface_flush(surface.get());
      if (svg) {
        // Finishing writes out the rest of the SVG, so the status is read only after it; otherwise
        // a late write error would go unseen.
        cairo_surface_finish(surface.get());
        status = cairo_surface_status(surface.get());
      } else {
        status = cairo_surface_write_to_png_stream(surface.get(), write_to_file, &file);
      }
    }
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    // The system's reason when a write failed, else Cairo's; the file goes.
    *error = file.write_failure();
    if (error->empty()) *error = "cannot write '" + path + "': " + cairo_status_to_string(status);
    return false;
  }
  return file.commit(error);
}

}  // namespace sonvel_tool
