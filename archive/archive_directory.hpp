#pragma once
// A checked look into a packed archive for the tools: it trusts no count,
// offset or size in the file and says what is wrong when something does not
// fit. The plug-ins use ArchiveReader instead, which checks what the format
// requires and nothing more.
//
// Failures are thrown as std::runtime_error with a message for the user.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace archive {

struct Locator {
  std::string path;
  std::int64_t archiveStart = 0;
};

// "path,number" with the number read as the plug-ins read it (blanks, sign,
// digits up to the first other character). No comma: the whole text is the
// path and the archive starts at 0. A negative number, or one beyond 32 bits,
// is refused, and so is a path of more than 63 characters, as the plug-ins
// refuse it.
Locator parse_locator(const std::string& text);

struct DirectoryEntry {
  std::string name;        // the bytes before the terminator, or all 24
  bool terminated = true;  // false: 24 bytes without a NUL, never found
  std::int32_t entryOffset = 0;
  std::int32_t entrySize = 0;
  std::int64_t dataPosition = 0;  // in the file: archive start + data area + entryOffset
};

struct Directory {
  std::int64_t fileSize = 0;
  std::int32_t dataAreaOffset = 0;
  std::int32_t entryCount = 0;          // as the header says; may be negative
  std::vector<DirectoryEntry> entries;  // those that the file holds whole
  bool cutShort = false;                // the file ends inside the directory
};

// Reads the header and the directory. Refuses, with the system's reason, a
// file that cannot be opened, and refuses one that ends before the header's
// 16 bytes and a magic other than "DPMX".
Directory read_directory(const Locator& locator);

// True when the plug-ins' reader would never find this entry whatever it is
// asked for: no terminator, or an upper-case ASCII letter in the stored name.
bool entry_unreachable(const DirectoryEntry& entry);

// The first entry that the plug-ins' reader would find for request (A-Z
// lowered, whole-name match), or nullptr.
const DirectoryEntry* find_entry(const Directory& directory, const std::string& request);

// The archive's file open at the entry's first byte, after checking that the
// entry's bytes lie inside the file; throws when they do not. The caller
// closes it.
std::FILE* open_entry(const Locator& locator, const Directory& directory,
                      const DirectoryEntry& entry);

// Copies exactly entrySize bytes of the entry to out, after checking that
// they lie inside the file. Throws before writing anything when they do not.
void copy_entry(const Locator& locator, const Directory& directory, const DirectoryEntry& entry,
                std::FILE* out);
// The same bytes, in memory.
std::vector<unsigned char> read_entry(const Locator& locator, const Directory& directory,
                                      const DirectoryEntry& entry);

}  // namespace archive
