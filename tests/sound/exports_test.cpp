#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

#ifdef PELVAR_LIBRARY
using Export = std::int32_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);

const char* const kExports[] = {
    "_ds_init_at_16", "_ds_load_at_16", "_ds_dup_at_16",  "_ds_play_at_16",
    "_ds_loop_at_16", "_ds_stop_at_16", "_ds_bye_at_16",  "_ds_rel_at_16",
    "_ds_getf_at_16", "_ds_setf_at_16", "_ds_getp_at_16", "_ds_setp_at_16",
    "_ds_pan_at_16",  "_ds_vol_at_16",  "_ds_stat_at_16", "_timer_at_16"};

TEST(Exports, EveryEntryPointResolvesByName) {
  void* library = dlopen(PELVAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kExports) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // The instance's own symbols stay inside the library. It is never unloaded
  // here: the plug-in releases nothing at unload, by design.
  EXPECT_EQ(dlsym(library, "_ZN5sound6Pelvar5timerEv"), nullptr);

  // Calls that need no device: before init, loads fill nothing and getters
  // report 0; the clock never runs positive.
  // No audio device or synth is wanted here, only the entry points.
  setenv("PLATFORM_MIDI", "null", 1);
  setenv("PLATFORM_SOUND", "null", 1);
  setenv("PLATFORM_AUDIO", "null", 1);
  auto call = [&](const char* name, std::intptr_t a = 0, std::intptr_t b = 0) {
    return reinterpret_cast<Export>(dlsym(library, name))(a, b, 0, 0);
  };
  EXPECT_LE(call("_timer_at_16"), 0);
  EXPECT_EQ(call("_ds_load_at_16", 0, reinterpret_cast<std::intptr_t>("none.wav")), 0);
  EXPECT_EQ(call("_ds_getf_at_16", 3), 0);
  EXPECT_EQ(call("_ds_rel_at_16", 0, 0), 0);
  EXPECT_EQ(call("_ds_stat_at_16", -1), 0);
}
#endif

}  // namespace
