#pragma once
// Reading a whole input whose size is known before it is read: only a regular
// file is opened (a FIFO or a device would block or never end), and only when
// it is no larger than its use allows.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tools {

struct FileSize {
  enum class Kind { Regular, Directory, Other, Unreachable };
  Kind kind = Kind::Unreachable;
  std::uint64_t bytes = 0;
  std::string problem;  // empty when the path is a regular file
};

// Looks without opening: "No such file or directory", "Is a directory",
// "not a regular file", or the size.
FileSize regular_file_size(const std::string& path);

// The file opened for reading as the plug-ins open theirs, its size in
// `bytes`; null with *problem set when it is not a regular file, cannot be
// opened, or holds more than maxBytes (*problem is then tooLarge).
std::FILE* open_bounded_file(const std::string& path, std::uint64_t maxBytes,
                             const std::string& tooLarge, std::uint64_t& bytes,
                             std::string* problem);

// The whole file into bytes; false with *problem set when it cannot be
// opened so, cannot be read, or holds more than maxBytes (*problem is then
// tooLarge).
bool read_regular_file(const std::string& path, std::uint64_t maxBytes, const std::string& tooLarge,
                       std::vector<unsigned char>& bytes, std::string* problem);

// A stream to its end, refusing it once it holds more than maxBytes.
bool read_stream(std::FILE* stream, std::uint64_t maxBytes, const std::string& tooLarge,
                 std::vector<unsigned char>& bytes, std::string* problem);

}  // namespace tools
