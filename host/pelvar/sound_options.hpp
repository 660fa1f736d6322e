#pragma once
// The options of the commands that play sounds, declared once.

#include <optional>
#include <string>
#include <vector>

#include "tools/command_line.hpp"

namespace pelvar_tool {

struct SoundOptions {
  std::vector<std::string> files;
  std::string locator;
  bool loop = false;
  std::optional<long long> frequencyHz;
  std::optional<double> volumeDecibels;
  std::optional<double> panPercent;
  std::optional<long long> rateHz;  // the primary buffer's; 0 means the plug-in's 44100
  std::optional<double> seconds;
};

// --loop, --frequency, --volume, --pan, --rate and --archive.
void add_sound_options(tools::CommandLine& line, SoundOptions& options);

// The usage error for more files than there are slots, empty when they fit.
std::string too_many_files(const SoundOptions& options);

}  // namespace pelvar_tool
