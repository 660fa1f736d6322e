#pragma once
// Building packed archives, which is the host's side of the format: the tools,
// the tests and the demo pack files with it; the plug-ins never write.
//
// Layout written: "DPMX", dataAreaOffset (16 + 32 x entries), entryCount and
// four zero bytes; then one 32-byte entry per file (name lower-cased and
// NUL-padded to 24 bytes, offset into the data area, size); then the data back
// to back in entry order. All numbers are little-endian signed 32-bit.
//
// Every function reports a failure by throwing std::runtime_error with a
// message that says what was wrong ("entry name 'x' has 30 characters...").

#include <cstdint>
#include <string>
#include <vector>

#include "sonvel_pelvar/host_call.h"

namespace archive {

inline constexpr int kMaxEntryNameLength = SONVEL_PELVAR_ENTRY_NAME_MAX;

struct PackEntry {
  std::string name;  // stored lower-cased (ASCII A-Z only)
  std::vector<unsigned char> bytes;
};

// The name as it is stored: A-Z lowered, every other byte kept.
std::string stored_entry_name(const std::string& name);

// The archive's bytes. Refuses an empty name, a name with a NUL byte or longer
// than 23 characters, and an archive too large for 32-bit offsets. Duplicate
// names are written as given (a reader finds the first).
std::vector<unsigned char> build_archive(const std::vector<PackEntry>& entries);

// Refuses, as build_archive does, an archive of that many entries and data
// bytes that 32-bit offsets cannot hold; a packer checks before it reads.
void check_archive_size(std::uint64_t entryCount, std::uint64_t dataBytes);

// Writes bytes to path, replacing what was there.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// Appends the archive to the end of an existing file and returns the locator
// that names it there, "path,offset". Refuses a missing file and an offset
// beyond the 32-bit range a locator can hold.
std::string append_archive(const std::string& path, const std::vector<unsigned char>& archive);

// "path,offset".
std::string make_locator(const std::string& path, std::int64_t archiveStart);

}  // namespace archive
