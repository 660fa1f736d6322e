/*
 * Reads a file into memory under a size limit that is checked twice. regular_file_size looks at
 * the path first, open_bounded_file refuses a wrong kind or too large a size before opening, and
 * read_stream counts again while reading. Failures come back as text in `problem`, for the caller
 * to print.
 */
#include "tools/bounded_read.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/regular_file.hpp"

namespace tools {

FileSize regular_file_size(const std::string& path) {
  FileSize size;
  std::error_code error;
  // This follows symbolic links, so a link to a regular file counts as one.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    size.problem = std::strerror(error.value());
  } else if (std::filesystem::is_directory(status)) {
    size.kind = FileSize::Kind::Directory;
    size.problem = std::strerror(EISDIR);
  } else if (!std::filesystem::is_regular_file(status)) {
    size.kind = FileSize::Kind::Other;
    size.problem = "not a regular file";
  } else {
    size.bytes = std::filesystem::file_size(path, error);
    // Kind turns Regular only once the size is known; after an error here it stays Unreachable and
    // `bytes` means nothing.
    if (error) {
      size.problem = std::strerror(error.value());
    } else {
      size.kind = FileSize::Kind::Regular;
    }
  }
  return size;
}

std::FILE* open_bounded_file(const std::string& path, std::uint64_t maxBytes,
                             const std::string& tooLarge, std::uint64_t& bytes,
                             std::string* problem) {
  const FileSize size = regular_file_size(path);
  if (!size.problem.empty()) {
    *problem = size.problem;
    return nullptr;
  }
  if (size.bytes > maxBytes) {
    *problem = tooLarge;
    return nullptr;
  }
  // Opened as the plug-ins open their files, so that what was measured as a
  // regular file and has since been swapped for a FIFO cannot hold the open.
  errno = 0;
  std::FILE* file = archive::open_regular_file(path.c_str());
  // An errno still at 0 means the open was refused without a system error, hence the fallback
  // text.
  if (file == nullptr) {
    *problem = errno != 0 ? std::strerror(errno) : "not a regular file";
    return nullptr;
  }
  // Written only on success, when the caller also takes over the open file and has to close it.
  bytes = size.bytes;
  return file;
}

bool read_regular_file(const std::string& path, std::uint64_t maxBytes, const std::string& tooLarge,
                       std::vector<unsigned char>& bytes, std::string* problem) {
  std::uint64_t measured = 0;
  std::FILE* file = open_bounded_file(path, maxBytes, tooLarge, measured, problem);
  if (file == nullptr) return false;
  // The file may have grown since it was measured; the cap still holds.
  const bool read = read_stream(file, maxBytes, tooLarge, bytes, problem);
  std::fclose(file);
  return read;
}

bool read_stream(std::FILE* stream, std::uint64_t maxBytes, const std::string& tooLarge,
                 std::vector<unsigned char>& bytes, std::string* problem) {
  bytes.clear();
  unsigned char chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    // Comparing with the room left avoids an overflowing sum, and the subtraction cannot wrap
    // because the size never passes maxBytes. With a limit of 100000, a first chunk of 65536
    // leaves 34464, so 34465 more bytes are refused.
    if (got > maxBytes - bytes.size()) {
      bytes.clear();
      *problem = tooLarge;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  // A short fread means either the end or an error, and only ferror tells them apart. After an
  // error `bytes` keeps what had arrived, unlike the refusal above, which empties it.
  if (std::ferror(stream) != 0) {
    *problem = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tools
