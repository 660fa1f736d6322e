/*
 * Lays out a packed archive in memory and puts it on disk, as a file of its own or behind the
 * bytes of an existing one. build_archive makes the buffer, and write_file or append_archive
 * stores it without looking inside. The locator that append_archive returns is text that
 * parse_locator can read back.
 */
#include "archive/archive_writer.hpp"

#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "archive/archive_reader.hpp"

namespace archive {
namespace {

constexpr std::uint64_t kInt32Max =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// Writes only the low 32 bits, lowest byte first: 1000 becomes E8 03 00 00. build_archive calls it
// after check_archive_size, so nothing is cut off.
void put_u32le(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<unsigned char>(value >> shift & 0xFF));
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// The length never changes, so a limit checked on the original name holds for the stored one.
// find_entry lowers its requests with this same function.
std::string stored_entry_name(const std::string& name) {
  std::string lowered = name;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Bounding the total also bounds each offset and size within it. Two entries with 100 data bytes
// make 16 + 64 + 100 = 180.
void check_archive_size(std::uint64_t entryCount, std::uint64_t dataBytes) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(kHeaderBytes) +
                              static_cast<std::uint64_t>(kEntryBytes) * entryCount + dataBytes;
  if (bytes > kInt32Max) {
    throw std::runtime_error("archive of " + std::to_string(bytes) +
                             " bytes is too large for 32-bit offsets");
  }
}

std::vector<unsigned char> build_archive(const std::vector<PackEntry>& entries) {
  const std::uint64_t directoryBytes =
      static_cast<std::uint64_t>(kHeaderBytes) +
      static_cast<std::uint64_t>(kEntryBytes) * static_cast<std::uint64_t>(entries.size());
  std::uint64_t dataBytes = 0;
  for (const PackEntry& entry : entries) {
    if (entry.name.empty()) throw std::runtime_error("an entry name is empty");
    if (entry.name.find('\0') != std::string::npos) {
      throw std::runtime_error("entry name '" + entry.name + "' holds a NUL byte");
    }
    if (entry.name.size() > static_cast<std::size_t>(kMaxEntryNameLength)) {
      throw std::runtime_error(
          "entry name '" + entry.name + "' has " + std::to_string(entry.name.size()) +
          " characters; an entry name holds at most " + std::to_string(kMaxEntryNameLength));
    }
    dataBytes += entry.bytes.size();
  }
  // Runs before anything is reserved or written, so the numbers put below all fit.
  check_archive_size(entries.size(), dataBytes);

  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(directoryBytes + dataBytes));
  for (const char c : {'D', 'P', 'M', 'X'}) out.push_back(static_cast<unsigned char>(c));
  // The data area starts right after the directory, counted from the archive's own start: 112 for
  // three entries.
  put_u32le(out, directoryBytes);
  put_u32le(out, entries.size());
  put_u32le(out, 0);
  std::uint64_t offset = 0;
  for (const PackEntry& entry : entries) {
    const std::string stored = stored_entry_name(entry.name);
    out.insert(out.end(), stored.begin(), stored.end());
    // Names have at most 23 bytes, so at least one zero always follows as the terminator; an
    // 8-byte name gets 16.
    out.insert(out.end(), static_cast<std::size_t>(kEntryNameBytes) - stored.size(), 0);
    // Sizes 10, 0 and 5 get the offsets 0, 10 and 10.
    put_u32le(out, offset);
    put_u32le(out, entry.bytes.size());
    offset += entry.bytes.size();
  }
  // Must keep the order of the loop above, or the offsets would point at other entries' data.
  for (const PackEntry& entry : entries) {
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  return out;
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create '" + path + "'");
  // fclose is checked because buffered bytes may fail only then. release() comes first, so File
  // does not close the stream again.
  if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) ||
      std::fclose(file.release()) != 0) {
    throw std::runtime_error("cannot write '" + path + "'");
  }
}

std::string append_archive(const std::string& path, const std::vector<unsigned char>& archive) {
  // "r+b" rather than "ab": a missing file must be an error, not a new file.
  File file(std::fopen(path.c_str(), "r+b"));
  if (!file) throw std::runtime_error("cannot open '" + path + "' to append to it");
  // Besides measuring, this leaves the stream at the end, where the archive is then written.
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    throw std::runtime_error("cannot find the end of '" + path + "'");
  }
  const long end = std::ftell(file.get());
  if (end < 0) throw std::runtime_error("cannot find the end of '" + path + "'");
  // Every position in the archive, not only its start, must fit a signed
  // 32-bit number, which is all a reader computes with.
  if (static_cast<std::uint64_t>(end) + archive.size() > kInt32Max) {
    throw std::runtime_error("'" + path + "' is " + std::to_string(end) +
                             " bytes long; with the archive it would pass 2147483647 bytes");
  }
  if ((!archive.empty() &&
       std::fwrite(archive.data(), 1, archive.size(), file.get()) != archive.size()) ||
      std::fclose(file.release()) != 0) {
    throw std::runtime_error("cannot append to '" + path + "'");
  }
  // The old length is the archive's start: appending to a 5000-byte file gives "path,5000".
  return make_locator(path, end);
}

std::string make_locator(const std::string& path, std::int64_t archiveStart) {
  return path + "," + std::to_string(archiveStart);
}

}  // namespace archive
