/*
 * Ties the sound options of a command line to the fields of a SoundOptions and words the error for
 * too many files. The line is given the fields' addresses, so the options must stay in place until
 * it has been parsed; files and seconds are not tied here.
 */
#include "pelvar/sound_options.hpp"

#include <cstddef>

#include "sonvel_pelvar/pelvar.h"
#include "tools/common_options.hpp"

namespace pelvar_tool {

void add_sound_options(tools::CommandLine& line, SoundOptions& options) {
  line.flag('l', "loop", "loop every sound", &options.loop);
  line.integer(0, "frequency", "HZ",
               "play every sound at HZ samples per second (100 to 200000) instead of its own rate",
               100, 200000, &options.frequencyHz);
  tools::add_level_options(line, &options.volumeDecibels, &options.panPercent);
  line.integer('r', "rate", "HZ", "the mix's sample rate, the primary buffer's (default 44100)",
               8000, 192000, &options.rateHz);
  tools::add_archive_option(line, &options.locator);
}

std::string too_many_files(const SoundOptions& options) {
  if (options.files.size() <= static_cast<std::size_t>(PELVAR_SLOT_COUNT)) return {};
  return "at most " + std::to_string(PELVAR_SLOT_COUNT) + " files, one a slot";
}

}  // namespace pelvar_tool
