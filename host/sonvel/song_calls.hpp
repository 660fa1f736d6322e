#pragma once
// The calls a host makes to load a song and play it, made with the tools'
// options on a SONVEL instance of any platform: Init and Load, then Volume,
// Pan, Tempo and Play.

#include <cstdint>

#include "midi/sonvel_instance.hpp"
#include "sonvel/song_options.hpp"
#include "tools/command_line.hpp"
#include "tools/file_origin.hpp"

namespace sonvel_tool {

// The song number the tools load FILE under.
inline constexpr std::int32_t kSongNumber = 1;

// Load(FILE, song, LOCATOR) alone, FILE read from standard input for "-"; its
// result.
std::int32_t load_file(midi::Sonvel& sonvel, const SongOptions& options, std::int32_t song);

// Init, then Load(FILE, song 1, LOCATOR). False when either fails, with the
// reason on stderr when `line` is not null; a load from disk though a locator
// was given is followed by the archive's notice there.
bool load_song(midi::Sonvel& sonvel, const SongOptions& options, const tools::CommandLine* line);
// Volume, Pan and Tempo when given, then Play(song, loop, resolution).
bool play_song(midi::Sonvel& sonvel, const SongOptions& options, std::int32_t song,
               const tools::CommandLine* line);

// Whether the instance's reader took the archive its Load was given.
bool archive_opened(const midi::Sonvel& sonvel);
// Where the instance's Load took FILE from.
tools::FileOrigin origin_of(const midi::Sonvel& sonvel, const SongOptions& options);

}  // namespace sonvel_tool
