// The sixteen entry points the host resolves by name. Each converts the host's
// words, forwards to the one process-wide instance and answers with a result;
// no exception leaves here. Loading runs nothing: the instance is built on the
// first call, and it is never destroyed, so unloading releases nothing.

#include <cstdint>

#include "abi/export_table.hpp"
#include "platform/default_platform.hpp"
#include "sonvel_pelvar/pelvar.h"
#include "sound/pelvar_instance.hpp"

PELVAR_EXPORTS(PLUGIN_DECLARE_EXPORT)

using plugin_abi::HostWord;

namespace {

sound::Pelvar& instance() {
  // The language runs this initialiser once, even when first calls arrive on several threads at
  // the same time. If the constructor throws, the static stays unset and the next call tries
  // again.
  static sound::Pelvar* const pelvar = new sound::Pelvar(platform::default_services());
  return *pelvar;
}

// Integer arguments are the host's 32-bit words.
std::int32_t word(HostWord argument) { return static_cast<std::int32_t>(argument); }

// Reads a host word as a pointer without checking it. A zero word becomes null, which ds_init and
// ds_load accept for their pointers.
template <typename T>
T* address(HostWord argument) {
  return reinterpret_cast<T*>(argument);
}

// Runs one method on the shared instance and turns an exception into 0. The instance is fetched
// inside the try, so a failure while it is first built is caught too.
template <typename Call>
std::int32_t guarded(Call call) noexcept {
  try {
    return call(instance());
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Does not go through guarded: there an exception becomes 0, which from ds_init means success.
// Here it has to come back as PELVAR_INIT_FAILED.
PLUGIN_EXPORT(_ds_init)(HostWord window, HostWord rate, HostWord channels, HostWord locator) {
  try {
    return instance().ds_init(address<const void>(window), word(rate), word(channels),
                              address<char>(locator));
  } catch (...) {
    return PELVAR_INIT_FAILED;
  }
}

// The file name is the second word and the slot the third; the first and fourth are ignored.
PLUGIN_EXPORT(_ds_load)(HostWord, HostWord fileName, HostWord slot, HostWord) {
  return guarded(
      [&](sound::Pelvar& p) { return p.ds_load(address<const char>(fileName), word(slot)); });
}

// The destination comes first, then the source.
PLUGIN_EXPORT(_ds_dup)(HostWord destination, HostWord source, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_dup(word(destination), word(source)); });
}

PLUGIN_EXPORT(_ds_play)(HostWord slot, HostWord position, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_play(word(slot), word(position)); });
}

PLUGIN_EXPORT(_ds_loop)(HostWord slot, HostWord position, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_loop(word(slot), word(position)); });
}

PLUGIN_EXPORT(_ds_stop)(HostWord slot, HostWord, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_stop(word(slot)); });
}

// Only silences the slots; their buffers stay loaded until ds_rel, or a new ds_load or ds_dup into
// the slot, gives them up.
PLUGIN_EXPORT(_ds_bye)(HostWord, HostWord, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_bye(); });
}

PLUGIN_EXPORT(_ds_rel)(HostWord first, HostWord last, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_rel(word(first), word(last)); });
}

// The getters answer with the value negated, so 22050 Hz reaches the host as -22050. An answer of
// 0 also covers an empty slot, a failed device call and a caught exception.
PLUGIN_EXPORT(_ds_getf)(HostWord slot, HostWord, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_getf(word(slot)); });
}

PLUGIN_EXPORT(_ds_setf)(HostWord slot, HostWord frequency, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_setf(word(slot), word(frequency)); });
}

PLUGIN_EXPORT(_ds_getp)(HostWord slot, HostWord, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_getp(word(slot)); });
}

PLUGIN_EXPORT(_ds_setp)(HostWord slot, HostWord position, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_setp(word(slot), word(position)); });
}

PLUGIN_EXPORT(_ds_pan)(HostWord slot, HostWord pan, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_pan(word(slot), word(pan)); });
}

PLUGIN_EXPORT(_ds_vol)(HostWord slot, HostWord volume, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_vol(word(slot), word(volume)); });
}

PLUGIN_EXPORT(_ds_stat)(HostWord slot, HostWord, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.ds_stat(word(slot)); });
}

// Needs no slot and no earlier ds_init, but as the first call it still builds the instance.
PLUGIN_EXPORT(_timer)(HostWord, HostWord, HostWord, HostWord) {
  return guarded([&](sound::Pelvar& p) { return p.timer(); });
}
