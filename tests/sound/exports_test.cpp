#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "abi/export_table.hpp"
#include "plughost/dynamic_library.hpp"
#include "plughost/export_names.hpp"
#include "tests/support/test_process.hpp"

namespace {

#ifdef PELVAR_LIBRARY
#define PELVAR_EXPORT_NAME(name) PLUGIN_EXPORT_NAME(name),
const char* const kExports[] = {PELVAR_EXPORTS(PELVAR_EXPORT_NAME)};
#undef PELVAR_EXPORT_NAME

TEST(Exports, EveryEntryPointResolvesByName) {
  std::string error;
  std::optional<void*> library = plughost::open_library(PELVAR_LIBRARY, &error);
  ASSERT_TRUE(library) << error;
  auto symbol = [&](const char* name) {
    return plughost::library_symbol(*library, plughost::export_symbol(name));
  };
  for (const char* name : kExports) {
    EXPECT_NE(symbol(name), nullptr) << name;
  }
  // The instance's own symbols stay inside the library. It is never unloaded
  // here: the plug-in releases nothing at unload, by design.
  EXPECT_EQ(plughost::library_symbol(*library, "_ZN5sound6Pelvar5timerEv"), nullptr);

  // Calls that need no device: before init, loads fill nothing and getters
  // report 0; the clock never runs positive.
  // No audio device or synth is wanted here, only the entry points.
  test_process::set_environment("PLATFORM_MIDI", "null");
  test_process::set_environment("PLATFORM_SOUND", "null");
  test_process::set_environment("PLATFORM_AUDIO", "null");
  auto call = [&](const char* name, plugin_abi::HostWord a = 0, plugin_abi::HostWord b = 0) {
    plugin_abi::ExportFn function = nullptr;
    void* address = symbol(name);
    std::memcpy(&function, &address, sizeof function);
    return function(a, b, 0, 0);
  };
  EXPECT_LE(call("_timer@16"), 0);
  EXPECT_EQ(call("_ds_load@16", 0, reinterpret_cast<plugin_abi::HostWord>("none.wav")), 0);
  EXPECT_EQ(call("_ds_getf@16", 3), 0);
  EXPECT_EQ(call("_ds_rel@16", 0, 0), 0);
  EXPECT_EQ(call("_ds_stat@16", -1), 0);
}
#endif

}  // namespace
