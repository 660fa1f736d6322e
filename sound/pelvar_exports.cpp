// The sixteen entry points the host resolves by name. Each converts the host's
// words, forwards to the one process-wide instance and answers with a result;
// no exception leaves here. Loading runs nothing: the instance is built on the
// first call, and it is never destroyed, so unloading releases nothing.

#include <cstdint>

#include "platform/default_platform.hpp"
#include "sound/pelvar_instance.hpp"

namespace {

sound::Pelvar& instance() {
  static sound::Pelvar* const pelvar = new sound::Pelvar(platform::default_services());
  return *pelvar;
}

// Integer arguments are the host's 32-bit words.
std::int32_t word(std::intptr_t argument) { return static_cast<std::int32_t>(argument); }

template <typename T>
T* address(std::intptr_t argument) {
  return reinterpret_cast<T*>(argument);
}

template <typename Call>
std::int32_t guarded(Call call) noexcept {
  try {
    return call(instance());
  } catch (...) {
    return 0;
  }
}

}  // namespace

#define PELVAR_EXPORT extern "C" __attribute__((visibility("default"))) std::int32_t

PELVAR_EXPORT _ds_init_at_16(std::intptr_t window, std::intptr_t rate, std::intptr_t channels,
                             std::intptr_t locator) {
  try {
    return instance().ds_init(address<const void>(window), word(rate), word(channels),
                              address<char>(locator));
  } catch (...) {
    return -1;
  }
}

PELVAR_EXPORT _ds_load_at_16(std::intptr_t, std::intptr_t fileName, std::intptr_t slot,
                             std::intptr_t) {
  return guarded(
      [&](sound::Pelvar& p) { return p.ds_load(address<const char>(fileName), word(slot)); });
}

PELVAR_EXPORT _ds_dup_at_16(std::intptr_t destination, std::intptr_t source, std::intptr_t,
                            std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_dup(word(destination), word(source)); });
}

PELVAR_EXPORT _ds_play_at_16(std::intptr_t slot, std::intptr_t position, std::intptr_t,
                             std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_play(word(slot), word(position)); });
}

PELVAR_EXPORT _ds_loop_at_16(std::intptr_t slot, std::intptr_t position, std::intptr_t,
                             std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_loop(word(slot), word(position)); });
}

PELVAR_EXPORT _ds_stop_at_16(std::intptr_t slot, std::intptr_t, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_stop(word(slot)); });
}

PELVAR_EXPORT _ds_bye_at_16(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_bye(); });
}

PELVAR_EXPORT _ds_rel_at_16(std::intptr_t first, std::intptr_t last, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_rel(word(first), word(last)); });
}

PELVAR_EXPORT _ds_getf_at_16(std::intptr_t slot, std::intptr_t, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_getf(word(slot)); });
}

PELVAR_EXPORT _ds_setf_at_16(std::intptr_t slot, std::intptr_t frequency, std::intptr_t,
                             std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_setf(word(slot), word(frequency)); });
}

PELVAR_EXPORT _ds_getp_at_16(std::intptr_t slot, std::intptr_t, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_getp(word(slot)); });
}

PELVAR_EXPORT _ds_setp_at_16(std::intptr_t slot, std::intptr_t position, std::intptr_t,
                             std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_setp(word(slot), word(position)); });
}

PELVAR_EXPORT _ds_pan_at_16(std::intptr_t slot, std::intptr_t pan, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_pan(word(slot), word(pan)); });
}

PELVAR_EXPORT _ds_vol_at_16(std::intptr_t slot, std::intptr_t volume, std::intptr_t,
                            std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_vol(word(slot), word(volume)); });
}

PELVAR_EXPORT _ds_stat_at_16(std::intptr_t slot, std::intptr_t, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.ds_stat(word(slot)); });
}

PELVAR_EXPORT _timer_at_16(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
  return guarded([&](sound::Pelvar& p) { return p.timer(); });
}
