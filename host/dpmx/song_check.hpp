#pragma once
// A song checked as a script would load and play it: SONVEL's own load on the
// simulated platform gives the result, its own player on the virtual clock
// gives what is heard, and a second pass over the very bytes the loader reads
// says why.

#include <cstdint>
#include <optional>
#include <string>

#include "dpmx/check_report.hpp"

namespace dpmx_check {

// A script's request: the name it passes and the archive locator beside it
// (empty: none).
struct Request {
  std::string name;
  std::string locator;
};

struct Limits {
  std::optional<std::uint64_t> longestSongMs;
  std::optional<std::uint64_t> longestSoundMs;
};

// The result _SonvelLoad@16 gives for the request on a fresh plug-in.
std::int32_t song_result(const Request& request);

// Loads and plays the song and adds every problem to `item`, with its result.
// `entryBytes` is the archive entry's size when the request finds one.
void check_song(const Request& request, const Limits& limits,
                std::optional<std::int64_t> entryBytes, Item& item);

// Milliseconds as "12.345 s".
std::string seconds_text(std::uint64_t ms);

}  // namespace dpmx_check
