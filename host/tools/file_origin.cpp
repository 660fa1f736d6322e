/*
 * Finds out whether a named file comes from standard input, an archive or disk, and gets its bytes
 * from there. find_origin makes that choice once and records it in a FileOrigin, along with the
 * reasons a source could not be used; read_origin and open_origin then follow inArchive without
 * choosing again. read_origin loads the whole file, while open_origin sets up an OriginBytes that
 * reads pieces on demand. Both refuse more than maxBytes and report failures through *problem.
 */
#include "tools/file_origin.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "archive/archive_directory.hpp"
#include "tools/bounded_read.hpp"
#include "tools/standard_input.hpp"

namespace tools {
namespace {

// The plug-ins' reader keeps the archive's path in 64 bytes with its terminator.
constexpr std::size_t kMaxArchivePath = 63;

// Why the plug-in's reader would not open the archive, as far as the checked
// reader can tell.
std::string archive_problem(const std::string& text) {
  // Checks the locator, the path length, the file and the directory in turn, and the first to fail
  // supplies the reason; the archive calls report theirs by throwing.
  try {
    const archive::Locator locator = archive::parse_locator(text);
    if (locator.path.size() > kMaxArchivePath) {
      return "its path has more than " + std::to_string(kMaxArchivePath) + " characters";
    }
    const FileSize size = regular_file_size(locator.path);
    if (!size.problem.empty()) return "'" + locator.path + "': " + size.problem;
    archive::read_directory(locator);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "it was refused";
}

std::string too_large(std::uint64_t maxBytes) {
  return "more than " + std::to_string(maxBytes) + " bytes";
}

// Hands the archive entry the origin names to `use`; false with *problem set
// when it cannot be had or holds more than maxBytes.
template <typename Use>
bool use_archive_entry(const FileOrigin& origin, std::uint64_t maxBytes, std::string* problem,
                       Use use) {
  // The directory is read afresh on every call, so an entry gone since find_origin ran is reported
  // here.
  try {
    const archive::Locator locator = archive::parse_locator(origin.locator);
    const archive::Directory directory = archive::read_directory(locator);
    const archive::DirectoryEntry* entry = archive::find_entry(directory, origin.name);
    if (entry == nullptr) throw std::runtime_error("the archive no longer holds it");
    // Checked before `use` runs, so an oversized entry is never loaded.
    if (static_cast<std::uint64_t>(entry->entrySize) > maxBytes) {
      *problem = too_large(maxBytes);
      return false;
    }
    use(locator, directory, *entry);
  } catch (const std::exception& error) {
    *problem = error.what();
    return false;
  }
  return true;
}

}  // namespace

std::string archive_path(const std::string& locator) {
  if (locator.empty()) return {};
  try {
    return archive::parse_locator(locator).path;
  } catch (const std::exception&) {
    return {};
  }
}

std::string FileOrigin::where() const {
  if (standardInput) return "from standard input";
  if (inArchive) return "from the archive '" + locator + "'";
  if (archiveOpened) return "from disk (the archive '" + locator + "' does not hold it)";
  return "from disk";
}

FileOrigin find_origin(const std::string& name, const std::string& locator, bool archiveOpened) {
  FileOrigin origin;
  origin.name = name;
  origin.locator = locator;
  origin.archiveOpened = archiveOpened;
  if (!locator.empty() && !archiveOpened) origin.archiveProblem = archive_problem(locator);
  // Tested before the archive, so "-" stays standard input even if an entry has that name.
  if (is_standard_input(name)) {
    origin.standardInput = true;
    origin.diskProblem = standard_input_copy().problem;
    return origin;
  }
  if (archiveOpened) {
    try {
      const archive::Directory directory = archive::read_directory(archive::parse_locator(locator));
      origin.inArchive = archive::find_entry(directory, name) != nullptr;
    } catch (const std::exception&) {
      // An archive that cannot be read now counts as not holding the name, which leaves the disk
      // to try.
      origin.inArchive = false;
    }
  }
  if (!origin.inArchive) origin.diskProblem = regular_file_size(name).problem;
  return origin;
}

bool read_origin(const FileOrigin& origin, std::uint64_t maxBytes,
                 std::vector<unsigned char>& bytes, std::string* problem) {
  // Standard input takes this branch too, as find_origin leaves inArchive false for it.
  if (!origin.inArchive) {
    return read_regular_file(path_to_load(origin.name), maxBytes, too_large(maxBytes), bytes,
                             problem);
  }
  return use_archive_entry(
      origin, maxBytes, problem,
      [&bytes](const archive::Locator& locator, const archive::Directory& directory,
               const archive::DirectoryEntry& entry) {
        bytes = archive::read_entry(locator, directory, entry);
      });
}

OriginBytes::~OriginBytes() {
  if (file_ != nullptr) std::fclose(file_);
}

// Offsets count from the file's own first byte. With start_ 512 and size_ 100, a read of 64 at
// offset 90 seeks to 602 and gets at most 10 bytes, so it cannot run on past the entry's end. Each
// call moves the position of file_, despite being const.
std::size_t OriginBytes::read(std::uint64_t offset, void* into, std::size_t count) const {
  if (file_ == nullptr || offset >= size_) return 0;
  const std::uint64_t position = start_ + offset;
  // fseek takes a long, which is 32 bits on some platforms, Windows among them.
  if (position > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
      std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
    return 0;
  }
  return std::fread(
      into, 1, static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset)), file_);
}

bool open_origin(const FileOrigin& origin, std::uint64_t maxBytes, OriginBytes& bytes,
                 std::string* problem) {
  if (!origin.inArchive) {
    bytes.file_ = open_bounded_file(path_to_load(origin.name), maxBytes, too_large(maxBytes),
                                    bytes.size_, problem);
    bytes.start_ = 0;
    return bytes.file_ != nullptr;
  }
  return use_archive_entry(
      origin, maxBytes, problem,
      [&bytes](const archive::Locator& locator, const archive::Directory& directory,
               const archive::DirectoryEntry& entry) {
        // `bytes` now owns the open file, and its destructor closes it.
        bytes.file_ = archive::open_entry(locator, directory, entry);
        bytes.start_ = static_cast<std::uint64_t>(entry.dataPosition);
        bytes.size_ = static_cast<std::uint64_t>(entry.entrySize);
      });
}

}  // namespace tools
