// The audio output named by its text: pure parsing, in both builds, whatever
// audio devices the system has.

#include <string>
#include <string_view>

#include "platform/audio_output.hpp"

namespace platform {

// "device:Hall,wav:a.wav" gives device = true, deviceName "Hall" and wavPath "a.wav". Use choice
// only after true: a refused text may have filled part of it. error is written only on failure.
bool parse_audio_output(std::string_view text, AudioOutput& choice, std::string& error) {
  choice = AudioOutput{};
  constexpr std::string_view kDevice = "device";
  constexpr std::string_view kWav = "wav:";
  constexpr std::string_view kThenWav = ",wav:";
  const std::string whole(text);
  if (text == "null") return true;
  if (text.starts_with(kDevice)) {
    choice.device = true;
    text.remove_prefix(kDevice.size());
    // The first ",wav:" ends the name, so a device name cannot contain it; without one, npos makes
    // substr take the whole rest.
    const std::size_t fallback = text.find(kThenWav);
    std::string_view name = text.substr(0, fallback);
    if (!name.empty()) {
      if (name.front() != ':' || name.size() == 1) {
        error = "unknown output '" + whole + "' (device, device:NAME)";
        return false;
      }
      choice.deviceName = std::string(name.substr(1));
    }
    if (fallback == std::string_view::npos) return true;
    // Drops the name and the comma, leaving "wav:PATH" for the check below.
    text.remove_prefix(fallback + 1);
  }
  if (text.starts_with(kWav) && text.size() > kWav.size()) {
    choice.wavPath = std::string(text.substr(kWav.size()));
    return true;
  }
  error = "unknown output '" + whole +
          "' (device, device:NAME, wav:PATH, device[:NAME],wav:PATH or null)";
  return false;
}

}  // namespace platform
