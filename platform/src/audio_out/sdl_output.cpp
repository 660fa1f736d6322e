/*
 * Wraps SDL's audio subsystem: start it, open an output by name or by default, label what was
 * opened, stop it. The device list runs its own start and stop around the query, so it can be
 * called without a prior start_audio.
 */
#include "audio_out/sdl_output.hpp"

#include "audio_out/quiet_alsa.hpp"
#include "platform/audio_output.hpp"

namespace platform::audio_out {

namespace {

std::string driver_name() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver != nullptr ? driver : "audio";
}

}  // namespace

bool start_audio(std::string* why) {
  // Has to come before SDL's start, which may already make alsa-lib print.
  quiet_alsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  *why = SDL_GetError();
  return false;
}

void stop_audio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

SDL_AudioDeviceID open_output(const std::string& name, const SDL_AudioSpec& want,
                              SDL_AudioSpec* have, std::string* label, std::string* why) {
  // The final 0 allows no format changes, so SDL converts to `want` where the hardware differs.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, have, 0);
  if (device == 0) {
    *why = name.empty() ? SDL_GetError() : "'" + name + "': " + SDL_GetError();
    return 0;
  }
  std::string opened = name;
  if (opened.empty()) {
    // Device 0 of the list need not be the default; only the driver knows
    // which is, and not every driver tells.
    char* defaultName = nullptr;
    SDL_AudioSpec defaultSpec{};
    // SDL allocates the name, so it is copied before SDL_free.
    if (SDL_GetDefaultAudioInfo(&defaultName, &defaultSpec, 0) == 0 && defaultName != nullptr) {
      opened = defaultName;
      SDL_free(defaultName);
    } else {
      opened = "default device";
    }
  }
  *label = driver_name() + ": " + opened;
  return device;
}

std::string no_device(const std::string& why) { return "no audio device (" + why + ")"; }

}  // namespace platform::audio_out

namespace platform {

AudioDeviceList list_audio_devices() {
  AudioDeviceList list;
  if (!audio_out::start_audio(&list.unavailable)) return list;
  list.driver = audio_out::driver_name();
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    // A device without a name is skipped, so positions in names need not match SDL's indices.
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) list.names.emplace_back(name);
  }
  audio_out::stop_audio();
  return list;
}

}  // namespace platform
