/*
 * Takes a Sonvel instance through a host's calls in their order: init, load, the optional
 * settings, play. A failed step ends the sequence with false, and a null `line` keeps it silent
 * while the return value stays the same.
 */
#include "sonvel/song_calls.hpp"

#include <string>
#include <vector>

#include "sonvel/load_failure.hpp"
#include "tools/levels.hpp"
#include "tools/load_messages.hpp"
#include "tools/standard_input.hpp"
#include "tools/writable_locator.hpp"

namespace sonvel_tool {

std::int32_t load_file(midi::Sonvel& sonvel, const SongOptions& options, std::int32_t song) {
  // load is handed a pointer into this buffer, so it has to live until the call returns.
  std::vector<char> locator = tools::writable_locator(options.locator);
  return sonvel.load(tools::path_to_load(options.file).c_str(), song, locator.data());
}

bool load_song(midi::Sonvel& sonvel, const SongOptions& options, const tools::CommandLine* line) {
  if (sonvel.init() != SONVEL_INIT_OPENED) {
    if (line != nullptr) line->failure("the MIDI device did not open");
    return false;
  }
  const std::int32_t loaded = load_file(sonvel, options, kSongNumber);
  if (loaded != 0) {
    if (line != nullptr) {
      // The origin is worked out from the archive state that load left behind, so it can only be
      // asked for after the call.
      tools::report_failure(*line, explain_load_failure(origin_of(sonvel, options), loaded));
    }
    return false;
  }
  if (line != nullptr) {
    tools::warn_archive_notice(*line, options.file, options.locator, archive_opened(sonvel));
  }
  return true;
}

bool play_song(midi::Sonvel& sonvel, const SongOptions& options, std::int32_t song,
               const tools::CommandLine* line) {
  // The settings go in ahead of play, so the song starts with them; an option not given makes no
  // call and leaves the instance's own value.
  if (options.volumeDecibels) sonvel.volume(tools::sonvel_master_volume(*options.volumeDecibels));
  if (options.panPercent) sonvel.pan(tools::sonvel_master_pan(*options.panPercent));
  if (options.tempoOffsetBpm) sonvel.tempo(static_cast<std::int32_t>(*options.tempoOffsetBpm));
  const auto resolution = static_cast<std::int32_t>(options.resolutionMs.value_or(1));
  if (const std::int32_t played = sonvel.play(song, options.loop ? 1 : 0, resolution);
      played != 0) {
    if (line != nullptr) line->failure("Play failed with " + std::to_string(played));
    return false;
  }
  return true;
}

bool archive_opened(const midi::Sonvel& sonvel) { return sonvel.archive().state().isOpen == 1; }

tools::FileOrigin origin_of(const midi::Sonvel& sonvel, const SongOptions& options) {
  return tools::find_origin(options.file, options.locator, archive_opened(sonvel));
}

}  // namespace sonvel_tool
