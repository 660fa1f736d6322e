#include "archive/regular_file.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace archive {

std::FILE* open_regular_file(const char* path) {
#ifdef _WIN32
  // Windows keeps no FIFOs among its files: the open stays the plain one.
  return std::fopen(path, "rb");
#else
  // Not blocking, so that a FIFO without a writer cannot hold the open; what
  // turns out to be a regular file is read with ordinary blocking reads.
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  std::FILE* file = ::fdopen(descriptor, "rb");
  if (file == nullptr) ::close(descriptor);
  return file;
#endif
}

}  // namespace archive
