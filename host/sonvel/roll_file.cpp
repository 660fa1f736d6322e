/*
 * Writes a file under a temporary name beside its target and renames it into place at the end. The
 * calls run open, write as often as needed, then commit; a failed write is remembered in
 * writeError_ and surfaces in commit. Until the commit succeeds, discard can undo the work: it
 * closes the descriptor and removes the temporary file and the folders made, and the destructor
 * calls it for an uncommitted file.
 */
#include "sonvel/roll_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace sonvel_tool {
namespace {

// More links than this in a row are a loop.
constexpr int kMostLinks = 40;

std::filesystem::path where_links_lead(std::filesystem::path path) {
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return path;
    // A relative link counts from the folder that holds it: a/x pointing to b/y leads to a/b/y.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

// What a file made now would get: the umask's say over rw for all.
mode_t new_file_mode() {
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

RollFile::RollFile(std::string path) : path_(std::move(path)), target_(where_links_lead(path_)) {}

RollFile::~RollFile() {
  if (!committed_) discard();
}

std::string RollFile::failure(const std::string& why) const {
  return "cannot write '" + path_ + "': " + why;
}

void RollFile::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  std::error_code ignored;
  if (!temporary_.empty()) std::filesystem::remove(temporary_, ignored);
  temporary_.clear();
  // Deepest first, since remove takes a folder only when it is empty.
  for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) {
    std::filesystem::remove(*folder, ignored);
  }
  madeFolders_.clear();
}

bool RollFile::open(std::string* error) {
  const std::filesystem::path folder = target_.parent_path();
  // The folders that are missing, outermost first.
  std::vector<std::filesystem::path> missing;
  std::error_code status;
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, status);
       at = at.parent_path()) {
    missing.insert(missing.begin(), at);
    // A root is its own parent and would loop for ever.
    if (at == at.parent_path()) break;
  }
  for (const std::filesystem::path& make : missing) {
    std::error_code made;
    if (!std::filesystem::create_directory(make, made)) {
      *error = failure(made ? made.message() : "cannot make the folder " + make.string());
      discard();
      return false;
    }
    madeFolders_.push_back(make);
  }
  // Beside the target, because a rename cannot cross file systems.
  std::string pattern = (folder / ("." + target_.filename().string() + ".XXXXXX")).string();
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    *error = failure(std::strerror(errno));
    discard();
    return false;
  }
  temporary_ = pattern;
  // The file keeps the mode of the one it replaces, or a new file's.
  struct stat existing {};
  const mode_t mode =
      stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : new_file_mode();
  // mkstemp makes the file readable and writable by its owner alone.
  fchmod(fd_, mode);
  return true;
}

bool RollFile::write(const unsigned char* bytes, std::size_t count) {
  if (writeError_ != 0 || fd_ < 0) return false;
  while (count > 0) {
    const ssize_t written = ::write(fd_, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      writeError_ = errno;
      return false;
    }
    // One call may take fewer bytes than asked; the loop sends the rest.
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string RollFile::write_failure() const {
  return writeError_ != 0 ? failure(std::strerror(writeError_)) : std::string();
}

bool RollFile::commit(std::string* error) {
  if (fd_ < 0) {
    *error = failure("it was not opened");
    return false;
  }
  // Synced before the rename, so the new name does not stand for data not yet on disk.
  if (writeError_ == 0 && fsync(fd_) != 0) writeError_ = errno;
  // The descriptor is closed even after an earlier error, which stays the one reported.
  if (close(fd_) != 0 && writeError_ == 0) writeError_ = errno;
  fd_ = -1;
  if (writeError_ != 0) {
    *error = failure(std::strerror(writeError_));
    discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = failure(std::strerror(errno));
    discard();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace sonvel_tool
