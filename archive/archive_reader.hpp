#pragma once
// The reader of the host's packed archive. Each plug-in owns one reader; the
// reader keeps its own state and never shares it.

#include <cstdint>
#include <cstdio>

#include "archive/regular_file.hpp"
#include "sonvel_pelvar/host_call.h"

namespace archive {

// The path and request buffers, terminator included.
inline constexpr int kTextBytes = SONVEL_PELVAR_LOCATOR_PATH_MAX + 1;
inline constexpr int kHeaderBytes = 16;
inline constexpr int kEntryBytes = 32;
inline constexpr int kEntryNameBytes = SONVEL_PELVAR_ENTRY_NAME_MAX + 1;

struct ArchiveState {
  std::int32_t isOpen = 0;
  std::int32_t entryCount = 0;
  char archivePath[kTextBytes] = {};
  std::int32_t archiveStart = 0;
  std::int32_t dataAreaStart = 0;
  std::FILE* archiveStream = nullptr;
  unsigned char recordBuffer[kEntryBytes] = {};
  std::int32_t foundOffset = 0;
  std::int32_t foundSize = 0;
};

// How the reader opens a file for reading. Tests hand in one that refuses a
// chosen open: the second open of the archive within one archive_read_range
// cannot be made to fail from outside.
using FileOpener = std::FILE* (*)(const char* path);

class ArchiveReader {
 public:
  ArchiveReader() = default;
  explicit ArchiveReader(FileOpener opener) : open_file_(opener) {}
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  // A stream that archive_find left and nobody took is closed here.
  ~ArchiveReader();

  // 0: the archive is open (now or already); -1: it was not opened. May
  // overwrite the first comma of the caller's text.
  std::int32_t archive_open(char* locator);
  // 0: found, and archiveStream is open at the entry's data; the caller reads
  // from it and closes it with close_stream(). -1: not found or not opened.
  std::int32_t archive_find(const char* fileName);
  // Bytes read (0 to byteCount), or -1 when the file to read cannot be opened.
  std::int32_t archive_read_range(const char* fileName, void* destination, std::int32_t byteCount,
                                  std::int32_t fileOffset);

  // The caller of archive_find hands the stream back here.
  void close_stream();

  const ArchiveState& state() const { return state_; }

 private:
  ArchiveState state_;
  FileOpener open_file_ = open_regular_file;
};

}  // namespace archive
