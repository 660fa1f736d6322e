#pragma once
// The names General MIDI gives its 128 programs and the keys of its drum
// channel (channel 10), as a musician reads them in a legend.

namespace sonvel_tool {

// Program 0..127 (shown as 1..128); null beyond.
const char* gm_program_name(unsigned program);
// The drum sound of a key on channel 10 (27..87: General MIDI's 35..81 and
// the keys General MIDI 2 adds around them); null for a key with none.
const char* gm_drum_name(unsigned key);

}  // namespace sonvel_tool
