#pragma once
// Where a plug-in took a file from, found again as the loaders find it (the
// archive when it holds the name, else the disk, or standard input for "-"),
// and the file's bytes read again from there.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tools {

struct FileOrigin {
  std::string name;
  std::string locator;         // empty: no archive was given
  bool archiveOpened = false;  // the plug-in accepted the archive
  std::string archiveProblem;  // why it did not, when a locator was given
  bool inArchive = false;      // the open archive holds the name: it is read from there
  bool standardInput = false;  // "-": read from standard input, whatever the archive holds
  std::string diskProblem;     // not in the archive: why the disk file cannot be read

  // "from the archive 'demo.bin,512'", "from disk", "from disk (the archive
  // 'x' does not hold it)" or "from standard input".
  std::string where() const;
  // True when the plug-in had bytes to look at.
  bool readable() const { return inArchive || diskProblem.empty(); }
};

// The file a locator names ("demo.bin" of "demo.bin,512"); empty for none.
std::string archive_path(const std::string& locator);

// `archiveOpened` is what the plug-in's own reader made of the locator.
FileOrigin find_origin(const std::string& name, const std::string& locator, bool archiveOpened);

// The file's bytes as the plug-in reads them, at most maxBytes of them.
bool read_origin(const FileOrigin& origin, std::uint64_t maxBytes,
                 std::vector<unsigned char>& bytes, std::string* problem);

// The same bytes read where they lie, a piece at a time, for a tool that
// looks at a few of them and must not hold the whole file: the disk file, or
// the entry inside its archive.
class OriginBytes {
 public:
  OriginBytes() = default;
  ~OriginBytes();
  OriginBytes(const OriginBytes&) = delete;
  OriginBytes& operator=(const OriginBytes&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to `count` bytes from `offset` into `into`; how many there were.
  std::size_t read(std::uint64_t offset, void* into, std::size_t count) const;

 private:
  friend bool open_origin(const FileOrigin&, std::uint64_t, OriginBytes&, std::string*);
  std::FILE* file_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t size_ = 0;
};

// False with *problem set, as read_origin would say it, when the bytes cannot
// be had or there are more than maxBytes of them.
bool open_origin(const FileOrigin& origin, std::uint64_t maxBytes, OriginBytes& bytes,
                 std::string* problem);

}  // namespace tools
