#pragma once
// The options of the commands that play a song, declared once.

#include <optional>
#include <string>

#include "tools/command_line.hpp"

namespace sonvel_tool {

struct SongOptions {
  std::string file;
  std::string locator;
  bool loop = false;
  std::optional<long long> resolutionMs;
  std::optional<long long> tempoOffsetBpm;
  std::optional<double> volumeDecibels;
  std::optional<double> panPercent;
  std::string soundFont;
};

// --loop, --resolution, --tempo, --volume, --pan and --archive.
void add_song_options(tools::CommandLine& line, SongOptions& options);
void add_sound_font_option(tools::CommandLine& line, SongOptions& options);

}  // namespace sonvel_tool
