#pragma once
// Every entry point of the two plug-ins, each listed once. The plug-ins define
// them through PLUGIN_EXPORT, the host resolves them through
// PLUGIN_EXPORT_NAME, and the tests check the built libraries against the
// same lists.
//
// A host calls each with four 32-bit words and takes a signed 32-bit result.
// On 32-bit Windows they are __stdcall, whose decoration gives the names the
// host looks for (`_SonvelInit@16`) with no .def file. A Linux symbol carries
// no `@`, so there each name has `_at_` in its place (`_SonvelInit_at_16`).

#include <cstdint>

// X(NAME) for each export, NAME being the export's name without its leading
// underscore and its "@16".
#define SONVEL_EXPORT_LIST(X)                                                           \
  X(SonvelInit)                                                                         \
  X(SonvelExit)                                                                         \
  X(SonvelLoad) X(SonvelPlay) X(SonvelPause) X(SonvelStop) X(SonvelVolume) X(SonvelPan) \
      X(SonvelTempo) X(SonvelIsPlaying)

#define PELVAR_EXPORT_LIST(X)                                                                     \
  X(ds_init)                                                                                      \
  X(ds_load)                                                                                      \
  X(ds_dup) X(ds_play) X(ds_loop) X(ds_stop) X(ds_bye) X(ds_rel) X(ds_getf) X(ds_setf) X(ds_getp) \
      X(ds_setp) X(ds_pan) X(ds_vol) X(ds_stat) X(timer)

// The name under which a host finds the export, as its scripts write it.
#define PLUGIN_EXPORT_NAME(name) "_" #name "@16"

#if defined(_WIN32)
#define PLUGIN_CALL __stdcall
#define PLUGIN_SYMBOL(name) _##name
#define PLUGIN_VISIBLE __declspec(dllexport)
#else
#define PLUGIN_CALL
#define PLUGIN_SYMBOL(name) _##name##_at_16
#define PLUGIN_VISIBLE __attribute__((visibility("default")))
#endif

// Opens the definition of one export: PLUGIN_EXPORT(SonvelInit)(HostWord a, ...) { ... }
#define PLUGIN_EXPORT(name) extern "C" PLUGIN_VISIBLE std::int32_t PLUGIN_CALL PLUGIN_SYMBOL(name)

namespace plugin_abi {

// One of the host's argument words: an integer or an address.
using HostWord = std::intptr_t;
static_assert(sizeof(HostWord) == sizeof(void*));

using ExportFn = std::int32_t(PLUGIN_CALL*)(HostWord, HostWord, HostWord, HostWord);

}  // namespace plugin_abi

// Declares one export with the host's shape, so that a definition of another
// shape fails to compile: SONVEL_EXPORT_LIST(PLUGIN_DECLARE_EXPORT)
#define PLUGIN_DECLARE_EXPORT(name) \
  PLUGIN_EXPORT(name)               \
  (plugin_abi::HostWord, plugin_abi::HostWord, plugin_abi::HostWord, plugin_abi::HostWord);
