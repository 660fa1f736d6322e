// The plug-in's entry points. Each forwards to one process-wide instance that
// the first call builds on the default platform: loading the library runs none
// of the plug-in's logic, and unloading it releases nothing.

#include <cstdint>

#include "abi/export_table.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/default_platform.hpp"
#include "sonvel_pelvar/sonvel.h"

SONVEL_EXPORTS(PLUGIN_DECLARE_EXPORT)

namespace {

midi::Sonvel& instance() {
  static platform::Services services = platform::default_services();
  // Never destroyed: whatever the plug-in holds is released by Exit only.
  static midi::Sonvel* const sonvel = new midi::Sonvel(services);
  return *sonvel;
}

// No exception crosses the boundary: a call that could not act answers with
// the failure it would give were no device open (Init: 0, Load:
// SONVEL_LOAD_BAD_TRACK, as for memory that ran out).
template <typename Call>
std::int32_t guarded(std::int32_t onFailure, Call call) noexcept {
  try {
    return call(instance());
  } catch (...) {
    return onFailure;
  }
}

std::int32_t as_int(plugin_abi::HostWord argument) { return static_cast<std::int32_t>(argument); }

}  // namespace

using plugin_abi::HostWord;

PLUGIN_EXPORT(_SonvelLoad)(HostWord, HostWord fileName, HostWord songNumber, HostWord locator) {
  return guarded(SONVEL_LOAD_BAD_TRACK, [&](midi::Sonvel& sonvel) {
    // archive_open may cut the locator at its comma, so it needs a writable text.
    char empty[1] = {};
    char* text = locator != 0 ? reinterpret_cast<char*>(locator) : empty;
    return sonvel.load(reinterpret_cast<const char*>(fileName), as_int(songNumber), text);
  });
}

PLUGIN_EXPORT(_SonvelInit)(HostWord, HostWord, HostWord, HostWord) {
  return guarded(0, [](midi::Sonvel& sonvel) { return sonvel.init(); });
}

PLUGIN_EXPORT(_SonvelExit)(HostWord, HostWord, HostWord, HostWord) {
  return guarded(SONVEL_NOT_OPEN, [](midi::Sonvel& sonvel) { return sonvel.exit(); });
}

PLUGIN_EXPORT(_SonvelPlay)(HostWord songNumber, HostWord loop, HostWord resolution, HostWord) {
  return guarded(SONVEL_NOT_OPEN, [&](midi::Sonvel& sonvel) {
    return sonvel.play(as_int(songNumber), as_int(loop), as_int(resolution));
  });
}

PLUGIN_EXPORT(_SonvelPause)(HostWord mode, HostWord, HostWord, HostWord) {
  return guarded(SONVEL_NOT_OPEN, [&](midi::Sonvel& sonvel) { return sonvel.pause(as_int(mode)); });
}

PLUGIN_EXPORT(_SonvelStop)(HostWord reopen, HostWord, HostWord, HostWord) {
  return guarded(SONVEL_NOT_OPEN,
                 [&](midi::Sonvel& sonvel) { return sonvel.stop(as_int(reopen)); });
}

PLUGIN_EXPORT(_SonvelVolume)(HostWord volume, HostWord, HostWord, HostWord) {
  return guarded(SONVEL_NOT_OPEN,
                 [&](midi::Sonvel& sonvel) { return sonvel.volume(as_int(volume)); });
}

PLUGIN_EXPORT(_SonvelPan)(HostWord pan, HostWord, HostWord, HostWord) {
  return guarded(SONVEL_NOT_OPEN, [&](midi::Sonvel& sonvel) { return sonvel.pan(as_int(pan)); });
}

PLUGIN_EXPORT(_SonvelTempo)(HostWord offset, HostWord, HostWord, HostWord) {
  return guarded(0, [&](midi::Sonvel& sonvel) { return sonvel.tempo(as_int(offset)); });
}

PLUGIN_EXPORT(_SonvelIsPlaying)(HostWord descriptor, HostWord, HostWord, HostWord) {
  return guarded(0, [&](midi::Sonvel& sonvel) {
    return sonvel.is_playing(reinterpret_cast<void*>(descriptor));
  });
}
