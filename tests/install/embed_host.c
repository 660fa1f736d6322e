/* A small host of both plug-ins, built against an installed tree as a user's
   program would be: it loads the plug-ins from the plug-in folder, resolves
   every export through the headers' lists, plays a song and a sound effect
   and prints every call with its result. It is C, and compiles as C++ too.

   embed_host PLUGIN_DIR LOCATOR SONG|- SOUND|-   ("-" leaves that plug-in out)
   embed_host --symbols                           (the symbols the headers name) */

#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "sonvel_pelvar/pelvar.h"
#include "sonvel_pelvar/platform.h"
#include "sonvel_pelvar/sonvel.h"

#ifdef __cplusplus
/* C++ spells the compile-time check static_assert, while C11 has the keyword _Static_assert, so
   one macro lets the checks below build as either language. */
#define LAYOUT_CHECK(condition, what) static_assert(condition, what)
#else
#define LAYOUT_CHECK(condition, what) _Static_assert(condition, what)
#endif
/* This host writes the structs' fields itself and hands the plug-ins bare addresses, so no
   compiler compares the two sides at the call. A shifted field stops the build here instead. */
LAYOUT_CHECK(offsetof(sonvel_pelvar_variable, type) == 0, "type code at byte 0");
LAYOUT_CHECK(offsetof(sonvel_pelvar_variable, value) == 16, "value address at byte 16");
LAYOUT_CHECK(offsetof(sonvel_pelvar_window, handle) == 52, "window handle at byte 52");
LAYOUT_CHECK(sizeof(sonvel_load_fn) == sizeof(sonvel_pelvar_export_fn), "one call shape");

/* The bases start with an underscore, so _SonvelPlay becomes AT_SonvelPlay. The same lists are
   expanded again through SYMBOL, which keeps an export's enum value equal to its place in the
   symbol array. */
#define INDEX(base) AT##base,
enum sonvel_index { SONVEL_EXPORTS(INDEX) SONVEL_INDEXED };
enum pelvar_index { PELVAR_EXPORTS(INDEX) PELVAR_INDEXED };
/* The closing enumerator equals the number of entries listed. With fewer entries than the count,
   resolve would read past the symbol array; with more, CALL could index past the function table. */
LAYOUT_CHECK(SONVEL_INDEXED == SONVEL_EXPORT_COUNT, "every SONVEL export listed");
LAYOUT_CHECK(PELVAR_INDEXED == PELVAR_EXPORT_COUNT, "every PELVAR export listed");

#define SYMBOL(base) SONVEL_PELVAR_SYMBOL(base),
static const char* const sonvel_symbols[] = {SONVEL_EXPORTS(SYMBOL)};
static const char* const pelvar_symbols[] = {PELVAR_EXPORTS(SYMBOL)};

/* Both tables hold null pointers until resolve fills them, so a CALL is valid only after its
   plug-in was resolved. */
static sonvel_pelvar_export_fn sonvel[SONVEL_EXPORT_COUNT];
static sonvel_pelvar_export_fn pelvar[PELVAR_EXPORT_COUNT];

/* Returns 1 once all count entries are stored, and 0 at the first failure, leaving the earlier
   entries filled. The library stays open on success, because the stored pointers lead into it. */
static int resolve(const char* folder, const char* file, const char* const* symbols, int count,
                   sonvel_pelvar_export_fn* into) {
  char path[1024];
  /* The slash makes dlopen treat the text as a path and not search the library directories, even
     for a folder such as ".". */
  snprintf(path, sizeof path, "%s/%s", folder, file);
  /* RTLD_NOW reports unresolved functions here rather than at a later call, and RTLD_LOCAL keeps
     one plug-in's symbols out of the lookups of libraries loaded after it. */
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "embed_host: %s\n", dlerror());
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    void* found = dlsym(library, symbols[i]);
    if (found == NULL) {
      fprintf(stderr, "embed_host: %s has no %s\n", path, symbols[i]);
      return 0;
    }
    /* ISO C defines no conversion from an object pointer to a function pointer, so the address is
       copied as bytes. */
    memcpy(&into[i], &found, sizeof into[i]);
  }
  return 1;
}

/* Passing the result through lets a CALL be used as a value, as the two timer readings are. */
static int32_t report(const char* name, const char* arguments, int32_t result) {
  printf("%s%s = %d\n", name, arguments, (int)result);
  return result;
}

/* Every text argument is a writable copy: the plug-ins may cut the locator. */
static char* text(char* copy, size_t size, const char* from) {
  snprintf(copy, size, "%s", from);
  return copy;
}

/* The shown text is printed as given and not derived from a to d, so both must be changed
   together. CALL(sonvel, _SonvelPlay, " 1", 1, 0, 10, 0) runs sonvel[AT_SonvelPlay](1, 0, 10, 0). */
#define CALL(table, base, shown, a, b, c, d) \
  report(SONVEL_PELVAR_WINDOWS_NAME(base), shown, table[AT##base](a, b, c, d))
#define WORD(pointer) ((intptr_t)(pointer))

static void wait_ms(uint32_t ms) {
  printf("wait %u\n", (unsigned)ms);
  /* Piped output is buffered, so without the flush the lines printed so far could appear only
     after the wait. */
  fflush(stdout);
  sonvel_pelvar_platform_wait(ms);
}

static void show(const char* what, const sonvel_pelvar_variable* variable, int32_t value) {
  printf("%s: type %u, value %d\n", what, (unsigned)variable->type, (int)value);
}

/* Results are printed and never tested, so a failing call does not stop the sequence. The state
   starts at -1 and is not reset between queries: a query that writes nothing shows the previous
   value again. */
static void play_song(const char* locator, const char* song) {
  char name[256];
  char place[256];
  int32_t state = -1;
  sonvel_pelvar_variable playing;
  memset(&playing, 0, sizeof playing);
  playing.type = 2;
  playing.value = &state;

  CALL(sonvel, _SonvelInit, "", 0, 0, 0, 0);
  CALL(sonvel, _SonvelLoad, " song 1", 0, WORD(text(name, sizeof name, song)), 1,
       WORD(text(place, sizeof place, locator)));
  CALL(sonvel, _SonvelLoad, " absent.mid 2", 0, WORD(text(name, sizeof name, "absent.mid")), 2,
       WORD(text(place, sizeof place, locator)));
  /* Nothing was loaded under 9, so this shows the answer for an unknown number before the loaded
     song 1 is played. */
  CALL(sonvel, _SonvelPlay, " 9", 9, 0, 10, 0);
  CALL(sonvel, _SonvelPlay, " 1", 1, 0, 10, 0);
  CALL(sonvel, _SonvelIsPlaying, "", WORD(&playing), 0, 0, 0);
  show("playing", &playing, state);
  wait_ms(300);
  CALL(sonvel, _SonvelPause, " 1", 1, 0, 0, 0);
  CALL(sonvel, _SonvelIsPlaying, "", WORD(&playing), 0, 0, 0);
  show("playing", &playing, state);
  wait_ms(1000);
  CALL(sonvel, _SonvelPause, " -1", -1, 0, 0, 0);
  wait_ms(1000);
  CALL(sonvel, _SonvelIsPlaying, "", WORD(&playing), 0, 0, 0);
  show("playing", &playing, state);
  CALL(sonvel, _SonvelExit, "", 0, 0, 0, 0);
  CALL(sonvel, _SonvelExit, "", 0, 0, 0, 0);
}

static void play_sound(const char* locator, const char* sound) {
  char name[256];
  char place[256];
  sonvel_pelvar_window window;
  memset(&window, 0, sizeof window);
  window.handle = 7;

  const int32_t before = CALL(pelvar, _timer, "", 0, 0, 0, 0);
  CALL(pelvar, _ds_init, " window 0 0", WORD(&window), 0, 0,
       WORD(text(place, sizeof place, locator)));
  CALL(pelvar, _ds_load, " sound 3", 0, WORD(text(name, sizeof name, sound)), 3, 0);
  CALL(pelvar, _ds_getf, " 3", 3, 0, 0, 0);
  CALL(pelvar, _ds_play, " 3 0", 3, 0, 0, 0);
  CALL(pelvar, _ds_stat, " 3", 3, 0, 0, 0);
  wait_ms(150);
  CALL(pelvar, _ds_stat, " 3", 3, 0, 0, 0);
  CALL(pelvar, _ds_loop, " 3 0", 3, 0, 0, 0);
  CALL(pelvar, _ds_stat, " 3", 3, 0, 0, 0);
  wait_ms(150);
  CALL(pelvar, _ds_stat, " 3", 3, 0, 0, 0);
  CALL(pelvar, _ds_bye, "", 0, 0, 0, 0);
  CALL(pelvar, _ds_stat, " 3", 3, 0, 0, 0);
  CALL(pelvar, _ds_rel, " 3 3", 3, 3, 0, 0);
  CALL(pelvar, _ds_getf, " 3", 3, 0, 0, 0);
  const int32_t after = CALL(pelvar, _timer, "", 0, 0, 0, 0);
  /* The later reading is subtracted from the earlier one, so a timer that falls from 5000 to 4700
     prints 300. */
  printf("timer moved %d ms\n", (int)(before - after));
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--symbols") == 0) {
    for (int i = 0; i < SONVEL_EXPORT_COUNT; ++i) printf("%s\n", sonvel_symbols[i]);
    for (int i = 0; i < PELVAR_EXPORT_COUNT; ++i) printf("%s\n", pelvar_symbols[i]);
    return 0;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: embed_host PLUGIN_DIR LOCATOR SONG|- SOUND|-\n");
    return 2;
  }
  const char* folder = argv[1];
  const int music = strcmp(argv[3], "-") != 0;
  const int effects = strcmp(argv[4], "-") != 0;
  /* Both plug-ins are resolved before either plays, so a missing export in the second ends the run
     with 1 and no sound started. */
  if (music && !resolve(folder, "SONVEL.so", sonvel_symbols, SONVEL_EXPORT_COUNT, sonvel)) return 1;
  if (effects && !resolve(folder, "PELVAR.so", pelvar_symbols, PELVAR_EXPORT_COUNT, pelvar)) {
    return 1;
  }
  if (music) play_song(argv[2], argv[3]);
  if (effects) play_sound(argv[2], argv[4]);
  return 0;
}
