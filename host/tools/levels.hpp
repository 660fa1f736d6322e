#pragma once
// The tools give volume in decibels and pan in percent, whichever plug-in
// plays: these turn them into what each plug-in's calls take.

#include <cstdint>

namespace tools {

inline constexpr double kQuietestDecibels = -100.0;

// SONVEL's master volume (0..128) scales every channel's controller 7; a
// General MIDI synth hears a controller value v as 40·log10(v/127) dB, so the
// master value for a level is 128·10^(dB/40).
std::int32_t sonvel_master_volume(double decibels);
// SONVEL's master pan (-127..127) is added to every channel's controller 10:
// 100 % is the whole swing.
std::int32_t sonvel_master_pan(double percent);

// PELVAR's volume (0..100) lowers the sound by 1 dB a step below 100.
std::int32_t pelvar_volume(double decibels);
// PELVAR's pan (-10000..10000) attenuates the other side in hundredths of a
// decibel: 100 % silences it.
std::int32_t pelvar_pan(double percent);

}  // namespace tools
