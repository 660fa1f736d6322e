#include "audio_out/quiet_alsa.hpp"

#include <dlfcn.h>

namespace platform::audio_out {

namespace {

extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa() {
  // Looked up rather than linked: SDL loads alsa-lib itself, when it uses it.
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set != nullptr) set(&ignore_alsa_error);
  // The library stays loaded, so the handler stays in place.
}

}  // namespace platform::audio_out
