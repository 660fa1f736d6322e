/*
 * Ties the song commands' switches to the fields of one SongOptions. The setters keep pointers
 * into that struct, so it has to stay in place until the command line has been parsed.
 */
#include "sonvel/song_options.hpp"

#include "tools/common_options.hpp"

namespace sonvel_tool {

void add_song_options(tools::CommandLine& line, SongOptions& options) {
  line.flag('l', "loop", "play the song in a loop", &options.loop);
  // Stays empty when the switch is absent, which play_song reads as no Tempo call.
  line.integer(0, "tempo", "BPM", "beats per minute added to the song's tempo (may be negative)",
               -10000, 10000, &options.tempoOffsetBpm);
  tools::add_level_options(line, &options.volumeDecibels, &options.panPercent);
  line.integer(0, "resolution", "MS", "the timer resolution in milliseconds (default 1)", 0, 1000,
               &options.resolutionMs);
  tools::add_archive_option(line, &options.locator);
}

void add_sound_font_option(tools::CommandLine& line, SongOptions& options) {
  line.path(0, "soundfont", "PATH",
            "the synth's sound font (default: the system's General MIDI one)", &options.soundFont);
}

}  // namespace sonvel_tool
