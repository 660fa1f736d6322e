#pragma once
// The audio output device through SDL, as the synth and the mixer open it.

#include <SDL.h>

#include <string>

namespace platform::audio_out {

// Starts SDL's audio for one user; false with *why when there is no driver.
// Each success is matched by one stop_audio().
bool start_audio(std::string* why);
void stop_audio();

// Opens the output device named (empty: the default) with `want`, between
// start_audio and stop_audio; 0 with *why when it cannot. *label names the
// device opened as "DRIVER: NAME": the name asked for, or the default
// device's own name where the driver tells it.
SDL_AudioDeviceID open_output(const std::string& name, const SDL_AudioSpec& want,
                              SDL_AudioSpec* have, std::string* label, std::string* why);

// What the synth and the mixer both say, after their own name, when the
// device cannot open; then they write the fallback file when one is named,
// else play on into nothing.
std::string no_device(const std::string& why);
inline constexpr const char* kIntoNothing = "playing into nothing";

}  // namespace platform::audio_out
