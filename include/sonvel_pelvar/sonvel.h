#ifndef SONVEL_PELVAR_SONVEL_H
#define SONVEL_PELVAR_SONVEL_H
/* SONVEL, the music plug-in: its ten exports and their results. Every export
   has the shape sonvel_pelvar_export_fn; arguments shown as `ignored` are not
   read. Load it as SONVEL.so (SONVEL.dll on Windows) from the plug-in folder. */

#include "sonvel_pelvar/host_call.h"

/* Every export as X(base), the base of its name: SONVEL_PELVAR_SYMBOL(base) is
   its symbol. For a host's own table:
     #define RESOLVE(base) fn = dlsym(library, SONVEL_PELVAR_SYMBOL(base));
     SONVEL_EXPORTS(RESOLVE) */
#define SONVEL_EXPORTS(X) \
  X(_SonvelLoad)          \
  X(_SonvelInit)          \
  X(_SonvelExit)          \
  X(_SonvelPlay)          \
  X(_SonvelPause)         \
  X(_SonvelStop)          \
  X(_SonvelVolume)        \
  X(_SonvelPan)           \
  X(_SonvelTempo)         \
  X(_SonvelIsPlaying)
#define SONVEL_EXPORT_COUNT 10

/* _SonvelLoad@16: reads a Standard MIDI File (from the archive when the locator
   names one that holds the name, else from disk) and appends it to the song
   table under songNumber. 0, SONVEL_LOAD_NOT_MIDI or SONVEL_LOAD_BAD_TRACK. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_load_fn)(intptr_t ignored, intptr_t fileName,
                                                    intptr_t songNumber, intptr_t locator);
/* _SonvelInit@16: opens the MIDI output and empties the song table.
   SONVEL_INIT_OPENED when the output opened, 0 when it did not. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_init_fn)(intptr_t ignored1, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _SonvelExit@16: stops, releases every song and closes the output. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_exit_fn)(intptr_t ignored1, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _SonvelPlay@16: plays the song loaded last under songNumber; loop non-zero
   starts it over after its end; resolution is the timer's, in milliseconds. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_play_fn)(intptr_t songNumber, intptr_t loop,
                                                    intptr_t resolutionMs, intptr_t ignored);
/* _SonvelPause@16: mode > 0 pauses, mode < 0 resumes, 0 toggles. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_pause_fn)(intptr_t mode, intptr_t ignored2,
                                                     intptr_t ignored3, intptr_t ignored4);
/* _SonvelStop@16: stops the song; reopen 1 also closes and opens the output. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_stop_fn)(intptr_t reopen, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _SonvelVolume@16: master volume, 0 to 128 (clamped); 128 leaves the song's. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_volume_fn)(intptr_t volume, intptr_t ignored2,
                                                      intptr_t ignored3, intptr_t ignored4);
/* _SonvelPan@16: master pan, -127 to 127, added to every channel's pan. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_pan_fn)(intptr_t pan, intptr_t ignored2,
                                                   intptr_t ignored3, intptr_t ignored4);
/* _SonvelTempo@16: beats per minute added to the song's tempo. Always 0. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_tempo_fn)(intptr_t offsetBpm, intptr_t ignored2,
                                                     intptr_t ignored3, intptr_t ignored4);
/* _SonvelIsPlaying@16: stores SONVEL_STOPPED, SONVEL_PLAYING or SONVEL_PAUSED
   into the variable (a type code of 2 becomes SONVEL_PELVAR_TYPE_INTEGER;
   nothing is stored before the first Init). Always 0. */
typedef int32_t(SONVEL_PELVAR_CALL* sonvel_is_playing_fn)(intptr_t variable, intptr_t ignored2,
                                                          intptr_t ignored3, intptr_t ignored4);

/* Results. 0 is success everywhere but Init, for which it is failure. */
enum sonvel_result {
  SONVEL_OK = 0,
  SONVEL_INIT_OPENED = -100,      /* Init: the output is open */
  SONVEL_REOPEN_FAILED = -1,      /* Stop(1): opening the output again */
  SONVEL_REALLOC_FAILED = -2,     /* Stop(1): allocating the exclusive buffer again */
  SONVEL_RELOCK_FAILED = -3,      /* Stop(1): locking the exclusive buffer again */
  SONVEL_REPREPARE_FAILED = -4,   /* Stop(1): preparing the exclusive buffer again */
  SONVEL_UNPREPARE_FAILED = -5,   /* Exit, Stop(1): unpreparing the exclusive buffer */
  SONVEL_CLOSE_FAILED = -6,       /* Exit, Stop(1): closing the output */
  SONVEL_LOAD_NOT_MIDI = -7,      /* Load: missing, short, or not the chunks of a MIDI file */
  SONVEL_LOAD_BAD_TRACK = -8,     /* Load: a track cut short or that does not decode */
  SONVEL_NO_SUCH_SONG = -10,      /* Play: no song has the number */
  SONVEL_PERIOD_FAILED = -11,     /* Play: beginning the timer period */
  SONVEL_ARM_FAILED = -12,        /* Play: arming the clock */
  SONVEL_END_PERIOD_FAILED = -13, /* Stop: ending the timer period */
  SONVEL_RESUME_FAILED = -14,     /* Pause: arming the clock on resume */
  SONVEL_NOT_OPEN = -15           /* Exit, Play, Pause, Stop, Volume, Pan: no Init opened it */
};

/* What IsPlaying stores. */
enum sonvel_player_state { SONVEL_STOPPED = 0, SONVEL_PLAYING = 1, SONVEL_PAUSED = 2 };

#endif
