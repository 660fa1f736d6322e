// The plug-in's entry points. Each forwards to one process-wide instance that
// the first call builds on the default platform: loading the library runs none
// of the plug-in's logic, and unloading it releases nothing.

#include <cstdint>

#include "midi/sonvel_instance.hpp"
#include "platform/default_platform.hpp"

#define SONVEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

midi::Sonvel& instance() {
  static platform::Services services = platform::default_services();
  // Never destroyed: whatever the plug-in holds is released by Exit only.
  static midi::Sonvel* const sonvel = new midi::Sonvel(services);
  return *sonvel;
}

// No exception crosses the boundary: a call that could not act answers with
// the failure it would give were no device open (Init: 0, Load: -8).
template <typename Call>
std::int32_t guarded(std::int32_t onFailure, Call call) noexcept {
  try {
    return call(instance());
  } catch (...) {
    return onFailure;
  }
}

constexpr std::int32_t kNotOpen = -15;

std::int32_t as_int(std::intptr_t argument) { return static_cast<std::int32_t>(argument); }

}  // namespace

SONVEL_EXPORT std::int32_t _SonvelLoad_at_16(std::intptr_t, std::intptr_t fileName,
                                             std::intptr_t songNumber, std::intptr_t locator) {
  return guarded(-8, [&](midi::Sonvel& sonvel) {
    // archive_open may cut the locator at its comma, so it needs a writable text.
    char empty[1] = {};
    char* text = locator != 0 ? reinterpret_cast<char*>(locator) : empty;
    return sonvel.load(reinterpret_cast<const char*>(fileName), as_int(songNumber), text);
  });
}

SONVEL_EXPORT std::int32_t _SonvelInit_at_16(std::intptr_t, std::intptr_t, std::intptr_t,
                                             std::intptr_t) {
  return guarded(0, [](midi::Sonvel& sonvel) { return sonvel.init(); });
}

SONVEL_EXPORT std::int32_t _SonvelExit_at_16(std::intptr_t, std::intptr_t, std::intptr_t,
                                             std::intptr_t) {
  return guarded(kNotOpen, [](midi::Sonvel& sonvel) { return sonvel.exit(); });
}

SONVEL_EXPORT std::int32_t _SonvelPlay_at_16(std::intptr_t songNumber, std::intptr_t loop,
                                             std::intptr_t resolution, std::intptr_t) {
  return guarded(kNotOpen, [&](midi::Sonvel& sonvel) {
    return sonvel.play(as_int(songNumber), as_int(loop), as_int(resolution));
  });
}

SONVEL_EXPORT std::int32_t _SonvelPause_at_16(std::intptr_t mode, std::intptr_t, std::intptr_t,
                                              std::intptr_t) {
  return guarded(kNotOpen, [&](midi::Sonvel& sonvel) { return sonvel.pause(as_int(mode)); });
}

SONVEL_EXPORT std::int32_t _SonvelStop_at_16(std::intptr_t reopen, std::intptr_t, std::intptr_t,
                                             std::intptr_t) {
  return guarded(kNotOpen, [&](midi::Sonvel& sonvel) { return sonvel.stop(as_int(reopen)); });
}

SONVEL_EXPORT std::int32_t _SonvelVolume_at_16(std::intptr_t volume, std::intptr_t, std::intptr_t,
                                               std::intptr_t) {
  return guarded(kNotOpen, [&](midi::Sonvel& sonvel) { return sonvel.volume(as_int(volume)); });
}

SONVEL_EXPORT std::int32_t _SonvelPan_at_16(std::intptr_t pan, std::intptr_t, std::intptr_t,
                                            std::intptr_t) {
  return guarded(kNotOpen, [&](midi::Sonvel& sonvel) { return sonvel.pan(as_int(pan)); });
}

SONVEL_EXPORT std::int32_t _SonvelTempo_at_16(std::intptr_t offset, std::intptr_t, std::intptr_t,
                                              std::intptr_t) {
  return guarded(0, [&](midi::Sonvel& sonvel) { return sonvel.tempo(as_int(offset)); });
}

SONVEL_EXPORT std::int32_t _SonvelIsPlaying_at_16(std::intptr_t descriptor, std::intptr_t,
                                                  std::intptr_t, std::intptr_t) {
  return guarded(0, [&](midi::Sonvel& sonvel) {
    return sonvel.is_playing(reinterpret_cast<void*>(descriptor));
  });
}
