#ifndef SONVEL_PELVAR_PELVAR_H
#define SONVEL_PELVAR_PELVAR_H
/* PELVAR, the sound-effect plug-in: its sixteen exports and their results.
   Every export has the shape sonvel_pelvar_export_fn; arguments shown as
   `ignored` are not read. Load it as PELVAR.so (PELVAR.dll on Windows) from
   the plug-in folder. An export that reports a value answers it negated:
   -22050 for a frequency of 22050 Hz. One that reports none answers 0. */

#include "sonvel_pelvar/host_call.h"

/* Every export as X(base), the base of its name: SONVEL_PELVAR_SYMBOL(base) is
   its symbol (see SONVEL_EXPORTS). */
#define PELVAR_EXPORTS(X) \
  X(_ds_init)             \
  X(_ds_load)             \
  X(_ds_dup)              \
  X(_ds_play)             \
  X(_ds_loop)             \
  X(_ds_stop)             \
  X(_ds_bye)              \
  X(_ds_rel)              \
  X(_ds_getf)             \
  X(_ds_setf)             \
  X(_ds_getp)             \
  X(_ds_setp)             \
  X(_ds_pan)              \
  X(_ds_vol)              \
  X(_ds_stat)             \
  X(_timer)
#define PELVAR_EXPORT_COUNT 16

/* Slots are numbered 0 to 255; slot numbers are not checked. */
#define PELVAR_SLOT_COUNT 256

/* _ds_init@16: the first call opens the sound device for the window (a
   sonvel_pelvar_window) with the primary format's rate (0: 44100) and channels
   (0: 2), and opens the archive the locator names. 0, or PELVAR_INIT_FAILED
   from a first call whose device did not open; later calls change nothing. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_init_fn)(intptr_t window, intptr_t rateHz,
                                                    intptr_t channels, intptr_t locator);
/* _ds_load@16: loads a WAVE file (from the archive, else from disk) into the
   slot. Minus the bytes read from the file. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_load_fn)(intptr_t ignored, intptr_t fileName,
                                                    intptr_t slot, intptr_t ignored4);
/* _ds_dup@16: the destination slot shares the source slot's samples. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_dup_fn)(intptr_t destinationSlot, intptr_t sourceSlot,
                                                   intptr_t ignored3, intptr_t ignored4);
/* _ds_play@16 and _ds_loop@16: play once, or looping, from a byte position. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_play_fn)(intptr_t slot, intptr_t positionBytes,
                                                    intptr_t ignored3, intptr_t ignored4);
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_loop_fn)(intptr_t slot, intptr_t positionBytes,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _ds_stop@16: stops the slot's sound. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_stop_fn)(intptr_t slot, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _ds_bye@16: stops every slot's sound. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_bye_fn)(intptr_t ignored1, intptr_t ignored2,
                                                   intptr_t ignored3, intptr_t ignored4);
/* _ds_rel@16: releases the slots from firstSlot to lastSlot (0: 255). */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_rel_fn)(intptr_t firstSlot, intptr_t lastSlot,
                                                   intptr_t ignored3, intptr_t ignored4);
/* _ds_getf@16: minus the slot's frequency in Hz; 0 for an empty slot. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_getf_fn)(intptr_t slot, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _ds_setf@16: plays the slot at another frequency, in Hz. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_setf_fn)(intptr_t slot, intptr_t frequencyHz,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _ds_getp@16: minus the slot's play position in bytes; 0 for an empty slot. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_getp_fn)(intptr_t slot, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _ds_setp@16: moves the slot's play position, in bytes. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_setp_fn)(intptr_t slot, intptr_t positionBytes,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _ds_pan@16: pan in hundredths of a decibel, -10000 (left) to 10000 (right). */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_pan_fn)(intptr_t slot, intptr_t pan, intptr_t ignored3,
                                                   intptr_t ignored4);
/* _ds_vol@16: volume from 0 (silent) to 100 (full), each step one decibel. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_vol_fn)(intptr_t slot, intptr_t volume,
                                                   intptr_t ignored3, intptr_t ignored4);
/* _ds_stat@16: minus the slot's status word (PELVAR_STATUS_*); 0 when stopped
   or empty. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_stat_fn)(intptr_t slot, intptr_t ignored2,
                                                    intptr_t ignored3, intptr_t ignored4);
/* _timer@16: minus the system's millisecond count, cut to 31 bits. */
typedef int32_t(SONVEL_PELVAR_CALL* pelvar_timer_fn)(intptr_t ignored1, intptr_t ignored2,
                                                     intptr_t ignored3, intptr_t ignored4);

/* Results other than negated values. */
enum pelvar_result {
  PELVAR_OK = 0,
  PELVAR_INIT_FAILED = -1 /* _ds_init@16: the sound device did not open */
};

/* The bits of a status word: playing once gives -1, looping -5. */
enum pelvar_status { PELVAR_STATUS_PLAYING = 1, PELVAR_STATUS_LOOPING = 4 };

#endif
