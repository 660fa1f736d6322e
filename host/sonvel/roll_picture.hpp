#pragma once
// A piano roll drawn with Cairo: time across in seconds, pitch up, notes
// coloured by channel, lanes below for tempo, channel volume and pan, and the
// loop point as a dashed line. PNG or SVG by the file's extension.

#include <array>
#include <cstdint>
#include <string>

#include "sonvel/roll_score.hpp"

namespace sonvel_tool {

struct RollSize {
  unsigned widthPx = 1200;
  unsigned heightPx = 640;
};

// Where things land, worked out once for the drawing and for anyone checking it.
struct RollLayout {
  double left = 0, right = 0;  // the time axis's span in pixels
  double notesTop = 0, notesBottom = 0;
  double laneHeight = 0;
  std::array<double, 3> laneTops{};  // tempo, volume, pan
  double rowHeight = 0;
  std::uint64_t endMs = 1;
  int topPitch = 0;  // the pitch of the top row

  double x_of(std::uint64_t ms) const;
  double row_top(int pitch) const;
};

RollLayout roll_layout(const RollScore& score, const RollSize& size);

// The RGB colour of a channel's notes and lines, components 0..1.
std::array<double, 3> channel_colour(unsigned channel);

// True for a path ending in .png or .svg, whatever the case.
bool roll_format_known(const std::string& path);

// False with *error when the file cannot be written or its extension is
// neither .png nor .svg.
bool draw_roll(const RollScore& score, const RollSize& size, const std::string& path,
               std::string* error);

}  // namespace sonvel_tool
