#pragma once
// Every entry point of the two plug-ins, each listed once: the lists are the
// ones the hosts' own headers give (SONVEL_EXPORTS, PELVAR_EXPORTS), so the
// plug-ins, plughost and a host built on those headers name the same exports.
// The plug-ins define them through PLUGIN_EXPORT, the host resolves them
// through PLUGIN_EXPORT_NAME, and the tests check the built libraries against
// the same lists.
//
// A host calls each with four 32-bit words and takes a signed 32-bit result.
// On 32-bit Windows they are __stdcall, whose decoration gives the names the
// host looks for (`_SonvelInit@16`) with no .def file. A Linux symbol carries
// no `@`, so there each name has `_at_` in its place (`_SonvelInit_at_16`).

#include <cstdint>

#include "sonvel_pelvar/pelvar.h"
#include "sonvel_pelvar/sonvel.h"

// The name under which a host finds the export, as its scripts write it; the
// base is the name without its "@16" (_SonvelInit).
#define PLUGIN_EXPORT_NAME(base) SONVEL_PELVAR_WINDOWS_NAME(base)

#define PLUGIN_CALL SONVEL_PELVAR_CALL
#if defined(_WIN32)
#define PLUGIN_SYMBOL(base) base
#define PLUGIN_VISIBLE __declspec(dllexport)
#else
#define PLUGIN_SYMBOL(base) base##_at_16
#define PLUGIN_VISIBLE __attribute__((visibility("default")))
#endif

// Opens the definition of one export: PLUGIN_EXPORT(_SonvelInit)(HostWord a, ...) { ... }
#define PLUGIN_EXPORT(base) extern "C" PLUGIN_VISIBLE std::int32_t PLUGIN_CALL PLUGIN_SYMBOL(base)

namespace plugin_abi {

// One of the host's argument words: an integer or an address.
using HostWord = std::intptr_t;
static_assert(sizeof(HostWord) == sizeof(void*));

using ExportFn = sonvel_pelvar_export_fn;

}  // namespace plugin_abi

// Declares one export with the host's shape, so that a definition of another
// shape fails to compile: SONVEL_EXPORTS(PLUGIN_DECLARE_EXPORT)
#define PLUGIN_DECLARE_EXPORT(base) \
  PLUGIN_EXPORT(base)               \
  (plugin_abi::HostWord, plugin_abi::HostWord, plugin_abi::HostWord, plugin_abi::HostWord);
