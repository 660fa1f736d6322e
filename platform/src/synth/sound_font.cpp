#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "synth/synth_midi_out.hpp"

namespace platform::synth {

const std::vector<std::string>& sound_font_search_paths() {
  static const std::vector<std::string> paths = {
      "/usr/share/sounds/sf2/default-GM.sf2",        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
      "/usr/share/sounds/sf2/TimGM6mb.sf2",          "/usr/share/soundfonts/default.sf2",
      "/usr/share/soundfonts/FluidR3_GM.sf2",        "/usr/share/sounds/sf3/default-GM.sf3",
      "/usr/share/sounds/sf3/MuseScore_General.sf3",
  };
  return paths;
}

namespace {

// A regular file behind every link, as its resolved path; empty otherwise.
std::string resolved_file(const std::string& path) {
  std::error_code failed;
  std::filesystem::path real = std::filesystem::canonical(path, failed);
  if (failed || !std::filesystem::is_regular_file(real, failed) || failed) return {};
  return real.string();
}

// FluidSynth reads SoundFont 2 and 3 ("RIFF" size "sfbk") and DLS ("RIFF"
// size "DLS "). Anything else its DLS reader would meet first, and say so in
// assertions of its own before the error, so it is refused here.
bool holds_sound_font(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char head[12] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  const auto is = [&](std::size_t at, const char* word) {
    return std::equal(head + at, head + at + 4, word);
  };
  return got == sizeof head && is(0, "RIFF") && (is(8, "sfbk") || is(8, "DLS "));
}

}  // namespace

std::string find_sound_font(const std::string& wanted, std::string* error) {
  if (!wanted.empty()) {
    std::string found = resolved_file(wanted);
    if (found.empty()) {
      *error = "synth: sound font " + wanted + " not found";
    } else if (!holds_sound_font(found)) {
      *error = "synth: " + wanted + " is no sound font (SoundFont 2 or 3, or DLS)";
      found.clear();
    }
    return found;
  }
  std::string tried;
  for (const std::string& path : sound_font_search_paths()) {
    std::string found = resolved_file(path);
    if (!found.empty()) return found;
    tried += tried.empty() ? path : ", " + path;
  }
  *error = "synth: no sound font found in " + tried +
           " (install fluid-soundfont-gm, or name a sound font in the synth settings)";
  return {};
}

}  // namespace platform::synth
