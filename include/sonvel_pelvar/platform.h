#ifndef SONVEL_PELVAR_PLATFORM_H
#define SONVEL_PELVAR_PLATFORM_H
/* The platform library under the plug-ins, for a host that drives it. Its
   backends are chosen before the plug-ins' first call, from the environment:
   PLATFORM_BACKEND (real, sim), PLATFORM_MIDI (synth, log, null, record),
   PLATFORM_SOUND (mixer, sim, null), PLATFORM_AUDIO (device, wav:PATH, null)
   and PLATFORM_SOUNDFONT. Link -lsonvel_pelvar_platform. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets `milliseconds` pass for the plug-ins. On the sim backend virtual time
   moves on at once: the timers that fall due fire and the outputs render that
   much sound. On the real backend the calling thread sleeps. */
void sonvel_pelvar_platform_wait(uint32_t milliseconds);

#ifdef __cplusplus
}
#endif

#endif
