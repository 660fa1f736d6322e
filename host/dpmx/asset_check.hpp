#pragma once
// `dpmx check` without its command line: an archive, as a locator, and disk
// files, each looked up, loaded and played as a script's request for it
// would be, in the current folder as the host runs in the game's.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dpmx/check_report.hpp"
#include "dpmx/song_check.hpp"

namespace dpmx_check {

struct DiskFile {
  std::string path;    // as the script requests it
  bool named = false;  // given by name, not found in a folder
};

struct Targets {
  std::optional<std::string> locator;
  std::vector<DiskFile> files;
};

// A command line that cannot be checked as it stands.
struct TargetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Sorts operands into the archive and the disk files: a folder gives the songs
// and sounds in it; a file that begins with an archive's header, or a text
// "path,offset" whose path is a file, is the archive (at most one, and none
// when `locator` names it); anything else is a file to check.
Targets sort_targets(const std::vector<std::string>& operands,
                     const std::optional<std::string>& locator);

Report check_assets(const Targets& targets, const Limits& limits);

// The problems that mean a name in the archive is never found.
bool never_found(const Problem& problem);

}  // namespace dpmx_check
