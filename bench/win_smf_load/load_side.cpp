/*
 * Resolves two exports of a plug-in library and prints how long each call of the load export
 * takes. Lookup and one tempo call are done before the loop, so neither is counted in a printed
 * time. The loads follow one another on the same loaded library, so a later one meets whatever
 * state the earlier ones left. The first nonzero result ends the run with 1, after the lines
 * already printed.
 */
#include "load_side.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plughost/dynamic_library.hpp"
#include "plughost/export_names.hpp"
#include "sonvel_pelvar/host_call.h"

namespace bench {

namespace {

sonvel_pelvar_export_fn find(void* library, const char* name) {
  void* address = plughost::library_symbol(library, plughost::export_symbol(name));
  sonvel_pelvar_export_fn function = nullptr;
  static_assert(sizeof function == sizeof address);
  // Copies the pointer's bytes, since C++ only conditionally supports casting an object pointer to
  // a function pointer; a null address stays null for the caller's check.
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace

int time_plugin_loads(const std::string& library, const std::string& song, int loads) {
  std::string why;
  const std::optional<void*> opened = plughost::open_library(library, &why);
  if (!opened) {
    std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), why.c_str());
    return 1;
  }
  const sonvel_pelvar_export_fn load = find(*opened, "_SonvelLoad@16");
  const sonvel_pelvar_export_fn tempo = find(*opened, "_SonvelTempo@16");
  if (load == nullptr || tempo == nullptr) {
    std::fprintf(stderr, "%s lacks the exports\n", library.c_str());
    return 1;
  }
  // The plug-in's first call builds its instance; that is no part of a load.
  tempo(0, 0, 0, 0);
  std::vector<char> name(song.begin(), song.end());
  name.push_back('\0');
  for (int i = 0; i < loads; ++i) {
    char locator[1] = {};
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t result = load(0, reinterpret_cast<std::intptr_t>(name.data()), i,
                                     reinterpret_cast<std::intptr_t>(locator));
    // The clock stops before the result check and the printing, keeping console output out of the
    // figure.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (result != 0) {
      std::fprintf(stderr, "the load of %s gave %d\n", song.c_str(), result);
      return 1;
    }
    std::printf("load %.9f\n", took.count());
  }
  return 0;
}

}  // namespace bench
