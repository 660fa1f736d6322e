#pragma once
// A piano roll drawn with Cairo: a title and a legend of the channels with
// their General MIDI programs; time across, in bars and beats from the tempo
// map and the time signatures (or in seconds), pitch up, notes coloured by
// channel; the drums (channel 10) in a lane of their own, a row per drum
// sound, named; lanes below for tempo, channel volume and pan, each with its
// scale; the loop point as a dashed line. PNG or SVG by the file's extension.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sonvel/roll_axis.hpp"
#include "sonvel/roll_score.hpp"
#include "sonvel/smf_meta.hpp"

namespace sonvel_tool {

struct RollSize {
  unsigned widthPx = 1200;
  unsigned heightPx = 640;
};

enum class TimeAxis { Bars, Seconds };

inline constexpr double kLegendSwatchPx = 10;
// The colours of the lines across the roll, components 0..1.
inline constexpr std::array<double, 3> kBarLineColour{0.45, 0.45, 0.55};
inline constexpr std::array<double, 3> kBeatLineColour{0.82, 0.82, 0.88};

struct LegendEntry {
  unsigned channel = 0;  // 0..15
  std::string text;      // "1 Acoustic Grand Piano", "10 Drums"
  double x = 0, y = 0;   // the swatch's top left
};

// Where things land, worked out once for the drawing and for anyone checking it.
struct RollLayout {
  RollSize size;
  double left = 0, right = 0;  // the time axis's span in pixels, whole
  unsigned columns = 1;        // right - left
  std::string title;
  std::string details;  // meter, tempo and length, after the title
  std::vector<LegendEntry> legend;
  // The pitched notes' rows (none when only drums play), then the drum lane's.
  double notesTop = 0, notesBottom = 0;
  int topPitch = 0;  // the pitch of the top row
  int pitchRows = 0;
  double drumsTop = 0, drumsBottom = 0;
  std::vector<std::uint8_t> drumKeys;  // the drum lane's rows, top to bottom
  double rowHeight = 0;
  double drumRowHeight = 0;
  double laneHeight = 0;
  std::array<double, 3> laneTops{};  // tempo, volume, pan
  double axisBaseline = 0;
  std::uint64_t endMs = 1;
  TimeAxis axis = TimeAxis::Bars;
  BarSteps barSteps;
  std::uint64_t secondsStepMs = 1000;

  double x_of(double ms) const;
  double row_top(int pitch) const;
  double drum_row_top(std::size_t index) const;
};

// The legend's texts, a channel each in channel order: its number from 1 and
// the programs its notes were played on (channel 10: "Drums").
std::vector<std::pair<unsigned, std::string>> legend_texts(const RollSurvey& survey);
// A drum lane row's name: General MIDI's, else "key N".
std::string drum_label(unsigned key);

// `axis` Bars falls back to Seconds for a song without bars (SMPTE time).
RollLayout roll_layout(const RollSurvey& survey, const SongMeta& meta, const std::string& file,
                       const RollSize& size, TimeAxis axis);

// What the second pass gathers for this layout.
SummaryPlan summary_plan(const RollLayout& layout);

// The RGB colour of a channel's notes and lines, components 0..1.
std::array<double, 3> channel_colour(unsigned channel);

// True for a path ending in .png or .svg, whatever the case.
bool roll_format_known(const std::string& path);

// Writes the picture whole or not at all (see roll_file.hpp); false with
// *error when it cannot be written.
bool draw_roll(const RollSurvey& survey, const RollSummary& summary, const RollLayout& layout,
               const std::string& path, std::string* error);

}  // namespace sonvel_tool
