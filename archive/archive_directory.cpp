/*
 * Turns locator text into a checked picture of a packed archive and hands out the bytes of its
 * entries. parse_locator gives the Locator, read_directory loads the header and entry table into a
 * Directory, and find_entry picks an entry from it. open_entry, copy_entry and read_entry then
 * reopen the file by path, so no stream is held between calls. They rely on the positions and file
 * size stored in the Directory, so they need the same Locator that read_directory was given.
 */
#include "archive/archive_directory.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "archive/archive_reader.hpp"
#include "archive/archive_writer.hpp"
#include "archive/regular_file.hpp"

namespace archive {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// unique_ptr calls this only for a non-null pointer, so fclose never receives null, and a stream
// is closed on every throw.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The bytes are widened to unsigned before shifting, so a high byte of 0x80 or more does not shift
// into the sign bit of an int. 10 00 00 00 gives 16 and FF FF FF FF gives -1.
std::int32_t read_i32le(const unsigned char* bytes) {
  const std::uint32_t value =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

// fseek takes a long, which has 32 bits on Windows; the range test comes before the cast so that a
// larger position is refused instead of wrapping to another place.
void seek_or_throw(std::FILE* file, std::int64_t position, const std::string& path) {
  if (position < 0 || position > std::numeric_limits<long>::max() ||
      std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) {
    throw std::runtime_error("cannot seek to byte " + std::to_string(position) + " of '" + path +
                             "'");
  }
}

// Keeps control and non-ASCII bytes from a damaged archive out of messages: a line feed becomes
// \x0a. The cast to unsigned char matters, because a negative char would index outside the digits.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      static const char* digits = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

// The file for reading, or a refusal that gives the system's reason.
File open_or_throw(const std::string& path) {
  // Cleared first, so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  File file(open_regular_file(path.c_str()));
  if (file) return file;
  // Saved at once, since the status query below may change errno.
  const int openError = errno;
  std::error_code statusError;
  const std::filesystem::file_status status = std::filesystem::status(path, statusError);
  std::string why;
  if (!statusError && std::filesystem::is_directory(status)) {
    why = std::strerror(EISDIR);
  } else if (!statusError && !std::filesystem::is_regular_file(status)) {
    why = "not a regular file";
  } else {
    why = std::strerror(openError != 0 ? openError : statusError.value());
  }
  throw std::runtime_error("cannot open '" + path + "': " + why);
}

}  // namespace

// "game.dat, 40x" gives the path "game.dat" and the start 40; "game.dat,x" has no digits and gives
// 0.
Locator parse_locator(const std::string& text) {
  Locator locator;
  const std::size_t comma = text.find(',');
  // Without a comma, find returns npos and substr takes the whole text. Only the first comma
  // separates, so later ones belong to the number part.
  locator.path = text.substr(0, comma);
  // The plug-ins keep the path in 64 bytes with its terminator and refuse a
  // longer one, so nothing here reads an archive they would never open.
  if (locator.path.size() >= static_cast<std::size_t>(kTextBytes)) {
    throw std::runtime_error(
        "locator '" + text + "': its path has " + std::to_string(locator.path.size()) +
        " characters, and the plug-ins take at most " + std::to_string(kTextBytes - 1));
  }
  if (comma == std::string::npos) return locator;

  std::size_t at = comma + 1;
  // strchr also matches the terminator of its list, so a NUL in the text would pass as a blank
  // without the last test.
  while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) != nullptr && text[at] != '\0') {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Tested after each digit, so value stays below about ten times the limit and cannot overflow
    // 64 bits. 2147483647 passes and 2147483648 is refused.
    if (value > kInt32Max) {
      throw std::runtime_error("locator '" + text + "': the archive start does not fit 32 bits");
    }
  }
  // "-0" is accepted as 0.
  if (negative && value != 0) {
    throw std::runtime_error("locator '" + text + "': the archive start is negative");
  }
  locator.archiveStart = value;
  return locator;
}

Directory read_directory(const Locator& locator) {
  File file = open_or_throw(locator.path);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    throw std::runtime_error("cannot find the size of '" + locator.path + "'");
  }
  Directory directory;
  directory.fileSize = std::ftell(file.get());
  if (directory.fileSize < 0) {
    throw std::runtime_error("cannot find the size of '" + locator.path + "'");
  }

  const std::string where =
      "'" + locator.path + "' at byte " + std::to_string(locator.archiveStart);
  // Subtracting also covers a start beyond the end: the difference is then negative and below 16.
  // With 100 bytes and a start of 90, only 10 remain and the file is refused.
  if (directory.fileSize - locator.archiveStart < kHeaderBytes) {
    throw std::runtime_error("not a packed archive: " + where +
                             ": the file ends before the 16-byte header (file size " +
                             std::to_string(directory.fileSize) + ")");
  }
  seek_or_throw(file.get(), locator.archiveStart, locator.path);
  unsigned char header[kHeaderBytes];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
    throw std::runtime_error("cannot read the header of " + where);
  }
  if (std::memcmp(header, "DPMX", 4) != 0) {
    throw std::runtime_error("not a packed archive: " + where + ": the magic is '" +
                             printable(std::string(reinterpret_cast<const char*>(header), 4)) +
                             "', not 'DPMX'");
  }
  // Both numbers are stored as found, even when negative; open_entry later judges the positions
  // that result from the offset.
  directory.dataAreaOffset = read_i32le(header + 4);
  directory.entryCount = read_i32le(header + 8);

  // Only as many entries as the file holds whole are read, whatever the count.
  const std::int64_t directoryStart = locator.archiveStart + kHeaderBytes;
  // Division drops a partial last entry: a 1000-byte file with its archive at 100 leaves 884 bytes
  // after the header, which hold 27 entries. The header check above keeps the difference from
  // being negative.
  const std::int64_t entriesInFile = (directory.fileSize - directoryStart) / kEntryBytes;
  // A negative count reads as an empty directory, without setting cutShort.
  std::int64_t wanted = directory.entryCount > 0 ? directory.entryCount : 0;
  if (wanted > entriesInFile) {
    directory.cutShort = true;
    wanted = entriesInFile;
  }
  const std::int64_t dataAreaStart = locator.archiveStart + directory.dataAreaOffset;
  // Reserved only after the cap, so memory follows the file's real size and not the count claimed
  // in the header.
  directory.entries.reserve(static_cast<std::size_t>(wanted));
  for (std::int64_t index = 0; index < wanted; ++index) {
    unsigned char record[kEntryBytes];
    // The stream already stands just past the header, and the records follow one another, so no
    // seek is needed. A short read keeps the entries gathered so far.
    if (std::fread(record, 1, sizeof record, file.get()) != sizeof record) {
      directory.cutShort = true;
      break;
    }
    DirectoryEntry entry;
    // The search stops at 24 bytes, so a name without a terminator does not run on into the offset
    // field behind it.
    const void* terminator = std::memchr(record, '\0', kEntryNameBytes);
    entry.terminated = terminator != nullptr;
    const std::size_t nameLength =
        terminator != nullptr
            ? static_cast<std::size_t>(static_cast<const unsigned char*>(terminator) - record)
            : static_cast<std::size_t>(kEntryNameBytes);
    entry.name.assign(reinterpret_cast<const char*>(record), nameLength);
    entry.entryOffset = read_i32le(record + 24);
    entry.entrySize = read_i32le(record + 28);
    // Added in 64 bits, so three large 32-bit numbers cannot wrap. The result may still lie
    // outside the file; open_entry refuses it there.
    entry.dataPosition = dataAreaStart + entry.entryOffset;
    directory.entries.push_back(std::move(entry));
  }
  return directory;
}

// Requests are lowered before the exact comparison, so a stored capital has nothing to match. An
// entry hidden behind an earlier one of the same name is not reported here.
bool entry_unreachable(const DirectoryEntry& entry) {
  if (!entry.terminated) return true;
  for (const char c : entry.name) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// The result points into directory.entries and is valid only while that vector lives unchanged.
const DirectoryEntry* find_entry(const Directory& directory, const std::string& request) {
  if (request.size() >= static_cast<std::size_t>(kTextBytes) ||
      request.find('\0') != std::string::npos) {
    return nullptr;
  }
  const std::string lowered = stored_entry_name(request);
  for (const DirectoryEntry& entry : directory.entries) {
    if (entry.terminated && entry.name == lowered) return &entry;
  }
  return nullptr;
}

namespace {

std::string entry_name(const DirectoryEntry& entry) {
  return "entry '" + printable(entry.name) + "'";
}

// Hands the entry's bytes to `take` in chunks, after checking that they lie
// inside the file; throws before the first chunk when they do not.
template <typename Take>
void walk_entry(const Locator& locator, const Directory& directory, const DirectoryEntry& entry,
                Take take) {
  const std::string name = entry_name(entry);
  File file(open_entry(locator, directory, entry));
  unsigned char chunk[64 * 1024];
  // An entry of size 0 skips the loop, so `take` is never called for it. One of 150000 bytes
  // arrives as 65536, 65536 and 18928.
  std::int64_t left = entry.entrySize;
  while (left > 0) {
    const std::size_t want = left < static_cast<std::int64_t>(sizeof chunk)
                                 ? static_cast<std::size_t>(left)
                                 : sizeof chunk;
    const std::size_t got = std::fread(chunk, 1, want, file.get());
    if (got != want) {
      // The file changed since its size was taken.
      throw std::runtime_error(
          name + ": '" + locator.path + "' ended after " +
          std::to_string(entry.entrySize - left + static_cast<std::int64_t>(got)) + " of " +
          std::to_string(entry.entrySize) + " bytes");
    }
    take(chunk, got, name);
    left -= static_cast<std::int64_t>(got);
  }
}

}  // namespace

std::FILE* open_entry(const Locator& locator, const Directory& directory,
                      const DirectoryEntry& entry) {
  const std::string name = entry_name(entry);
  // Must come before the range test, which a negative size would pass.
  if (entry.entrySize < 0) {
    throw std::runtime_error(name + " has a negative size (" + std::to_string(entry.entrySize) +
                             ")");
  }
  // The position is checked first, so the subtraction cannot go negative. In a 1000-byte file, 20
  // bytes at 990 are refused because 10 remain, while an empty entry at 1000 is accepted.
  if (entry.dataPosition < 0 || entry.dataPosition > directory.fileSize ||
      entry.entrySize > directory.fileSize - entry.dataPosition) {
    throw std::runtime_error(name + " needs bytes " + std::to_string(entry.dataPosition) + " to " +
                             std::to_string(entry.dataPosition + entry.entrySize) + " but '" +
                             locator.path + "' has " + std::to_string(directory.fileSize) +
                             " bytes");
  }
  File file = open_or_throw(locator.path);
  seek_or_throw(file.get(), entry.dataPosition, locator.path);
  // Ownership passes to the caller only here; if the seek throws, File still closes the stream.
  return file.release();
}

void copy_entry(const Locator& locator, const Directory& directory, const DirectoryEntry& entry,
                std::FILE* out) {
  // `out` stays open and is not flushed here, so the caller must still check its own fclose for
  // late write errors.
  walk_entry(locator, directory, entry,
             [out](const unsigned char* bytes, std::size_t count, const std::string& name) {
               if (std::fwrite(bytes, 1, count, out) != count) {
                 throw std::runtime_error("cannot write the bytes of " + name);
               }
             });
}

std::vector<unsigned char> read_entry(const Locator& locator, const Directory& directory,
                                      const DirectoryEntry& entry) {
  std::vector<unsigned char> bytes;
  walk_entry(locator, directory, entry,
             [&bytes](const unsigned char* chunk, std::size_t count, const std::string&) {
               bytes.insert(bytes.end(), chunk, chunk + count);
             });
  return bytes;
}

}  // namespace archive
