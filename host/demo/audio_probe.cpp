// audio_probe: exits 0 when an audio output device can be opened, 1 when not,
// and says which on stdout. scripts/demo asks it whether to play or render.

#include <SDL.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "Usage: audio_probe\n\nExits 0 when an audio output device can be opened, 1 "
                 "when not, and says which.\n");
    return help ? 0 : 2;
  }
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::printf("no audio: %s\n", SDL_GetError());
    return 1;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  // SDL's stand-in drivers open without any sound coming out of anything.
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) {
    std::printf("no audio: only SDL's '%s' driver\n", driver ? driver : "none");
    SDL_Quit();
    return 1;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = 44100;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 2;
  wanted.samples = 1024;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device == 0) {
    std::printf("no audio: %s (driver %s)\n", SDL_GetError(), driver);
    SDL_Quit();
    return 1;
  }
  std::printf("audio device on driver %s\n", driver);
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return 0;
}
