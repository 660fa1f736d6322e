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

}  // namespace

std::string find_sound_font(const std::string& wanted, std::string* error) {
  if (!wanted.empty()) {
    std::string found = resolved_file(wanted);
    if (found.empty()) *error = "synth: sound font " + wanted + " not found";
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
