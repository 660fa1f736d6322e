// unload_probe SONVEL.dll SONG CASE: a host that frees SONVEL.dll while it
// plays SONG and runs on for two seconds. CASE is when: mid_song, mid_loop,
// paused or after_play. Exits 0 having lived through it, 2 when the plug-in
// could not play; a crash ends it otherwise.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Export = std::int32_t(__stdcall*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);

Export find(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  Export function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: unload_probe SONVEL.dll SONG CASE\n");
    return 2;
  }
  const std::string when = argv[3];
  const HMODULE sonvel = LoadLibraryA(argv[1]);
  if (sonvel == nullptr) return 2;
  const Export init = find(sonvel, "_SonvelInit@16");
  const Export load = find(sonvel, "_SonvelLoad@16");
  const Export play = find(sonvel, "_SonvelPlay@16");
  const Export pause = find(sonvel, "_SonvelPause@16");
  if (init == nullptr || load == nullptr || play == nullptr || pause == nullptr) return 2;
  char locator[1] = {};
  if (init(0, 0, 0, 0) != -100 || load(0, reinterpret_cast<std::intptr_t>(argv[2]), 1,
                                       reinterpret_cast<std::intptr_t>(locator)) != 0) {
    return 2;
  }
  const bool loop = when == "mid_loop";
  if (play(1, loop ? 1 : 0, 1, 0) != 0) return 2;
  if (when == "mid_song" || when == "paused") Sleep(300);
  if (loop) Sleep(1200);
  if (when == "paused" && pause(1, 0, 0, 0) != 0) return 2;
  FreeLibrary(sonvel);
  Sleep(2000);
  std::printf("%s: ran on\n", when.c_str());
  return 0;
}
