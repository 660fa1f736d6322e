#include "render/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace render {
namespace {

namespace fs = std::filesystem;

// As the kernel follows links before it gives up with ELOOP.
constexpr int kMostLinks = 40;

std::string cannot_write(const std::string& path, int error) {
  return "cannot write '" + path + "': " + std::strerror(error);
}

// What `path` names once every symbolic link on its last component is followed;
// a dangling link gives the path it points to.
fs::path follow_links(const fs::path& path) {
  fs::path target = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error)) || error) break;
    const fs::path link = fs::read_symlink(target, error);
    if (error) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::make_folders(const fs::path& folder, std::string* error) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(at, ignored))) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto folderToMake = missing.rbegin(); folderToMake != missing.rend(); ++folderToMake) {
    if (::mkdir(folderToMake->c_str(), 0777) != 0) {
      const int why = errno;
      *error = "cannot make the folder '" + folderToMake->string() + "' for '" + path_ +
               "': " + std::strerror(why);
      remove_folders();
      return false;
    }
    madeFolders_.push_back(*folderToMake);
  }
  return true;
}

void OutputFile::remove_folders() {
  for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) {
    ::rmdir(folder->c_str());
  }
  madeFolders_.clear();
}

bool OutputFile::open(const std::string& path, std::string* error) {
  abandon();
  path_ = path;
  target_ = follow_links(path);
  struct stat status {};
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    *error = cannot_write(path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    descriptor_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor_ < 0) descriptor_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
      *error = cannot_write(path, errno);
      return false;
    }
    return true;
  }

  const fs::path folder = target_.parent_path();
  if (!make_folders(folder, error)) return false;
  const std::string name = "." + target_.filename().string() + ".";
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = folder / (name + std::to_string(::getpid()) + "-" + std::to_string(attempt));
    // The mode the file would have had, made new: 0666 less the umask.
    descriptor_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0 || errno != EEXIST) break;
  }
  if (descriptor_ < 0) {
    const int why = errno;
    temporary_.clear();
    // A file that may be written in a folder that takes no new one: in place,
    // as it always could be.
    if (exists && (why == EACCES || why == EPERM || why == EROFS)) {
      descriptor_ = ::open(target_.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
      truncatedInPlace_ = descriptor_ >= 0;
      if (descriptor_ >= 0) return true;
    }
    remove_folders();
    *error = cannot_write(path, why);
    return false;
  }
  // A file replaced keeps who may read and write it.
  if (exists) ::fchmod(descriptor_, status.st_mode & 07777);
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (descriptor_ < 0) return true;
  const int closed = ::close(descriptor_);
  const int why = errno;
  descriptor_ = -1;
  if (closed != 0) {
    *error = cannot_write(path_, why);
    abandon();
    return false;
  }
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      *error = cannot_write(path_, errno);
      abandon();
      return false;
    }
    temporary_.clear();
  }
  madeFolders_.clear();
  truncatedInPlace_ = false;
  return true;
}

void OutputFile::abandon() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  // Its old bytes are gone already; half a sound file is not left in their place.
  if (truncatedInPlace_) ::unlink(target_.c_str());
  truncatedInPlace_ = false;
  remove_folders();
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  const bool same = fs::equivalent(a, b, error);
  return !error && same;
}

}  // namespace render
