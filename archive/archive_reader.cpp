#include "archive/archive_reader.hpp"

#include <cstddef>
#include <cstring>
#include <limits>

namespace archive {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

std::int32_t read_i32le(const unsigned char* bytes) {
  const std::uint32_t value =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(value);
}

bool is_atoi_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The locator's number, read as atoi reads it. atoi leaves a number outside
// 32 bits undefined, so such a number is reported as not fitting instead.
struct LocatorNumber {
  std::int64_t value = 0;
  bool fits = true;
};

LocatorNumber read_locator_number(const char* text) {
  while (is_atoi_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  LocatorNumber number;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Stop growing once past the range; the digits still belong to the number.
    if (number.fits) {
      number.value = number.value * 10 + (*text - '0');
      if (number.value > kInt32Max + 1) number.fits = false;
    }
  }
  if (negative) number.value = -number.value;
  if (number.value > kInt32Max || number.value < kInt32Min) number.fits = false;
  return number;
}

// Positions are computed in 64 bits; one that is negative cannot be reached and
// counts as a failed seek.
bool seek_to(std::FILE* file, std::int64_t position) {
  if (position < 0 || position > std::numeric_limits<long>::max()) return false;
  return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

// An entry name is compared only up to its terminator inside its 24 bytes; a
// name that fills them without one never matches.
bool entry_name_equals(const unsigned char* entryName, const char* request) {
  const void* terminator = std::memchr(entryName, '\0', kEntryNameBytes);
  if (terminator == nullptr) return false;
  const std::size_t length =
      static_cast<std::size_t>(static_cast<const unsigned char*>(terminator) - entryName);
  return std::strlen(request) == length && std::memcmp(entryName, request, length) == 0;
}

std::int32_t read_into(std::FILE* file, void* destination, std::int32_t byteCount) {
  const std::size_t count =
      byteCount == 0 ? 0 : std::fread(destination, 1, static_cast<std::size_t>(byteCount), file);
  std::fclose(file);
  return static_cast<std::int32_t>(count);
}

}  // namespace

ArchiveReader::~ArchiveReader() { close_stream(); }

void ArchiveReader::close_stream() {
  if (state_.archiveStream != nullptr) {
    std::fclose(state_.archiveStream);
    state_.archiveStream = nullptr;
  }
}

std::int32_t ArchiveReader::archive_open(char* locator) {
  if (state_.isOpen != 0 && state_.entryCount != 0) return 0;
  state_.isOpen = 0;
  if (locator == nullptr) return -1;

  // Without a comma the whole text is the path and the archive starts at 0.
  char* comma = std::strchr(locator, ',');
  LocatorNumber number;
  if (comma != nullptr) {
    *comma = '\0';
    number = read_locator_number(comma + 1);
  }
  if (!number.fits || number.value < 0) {
    state_.archiveStart = 0;
    return -1;
  }
  state_.archiveStart = static_cast<std::int32_t>(number.value);

  // A path cut to fit the buffer could name another file, so it is refused,
  // and the path left empty names no file at all.
  const std::size_t pathLength = std::strlen(locator);
  if (pathLength >= static_cast<std::size_t>(kTextBytes)) {
    state_.archivePath[0] = '\0';
    return -1;
  }
  std::memcpy(state_.archivePath, locator, pathLength + 1);

  std::FILE* file = open_file_(state_.archivePath);
  if (file == nullptr) return -1;
  bool headerRead = true;
  if (state_.archiveStart > 0) headerRead = seek_to(file, state_.archiveStart);
  if (headerRead) {
    headerRead = std::fread(state_.recordBuffer, 1, kHeaderBytes, file) ==
                 static_cast<std::size_t>(kHeaderBytes);
  }
  std::fclose(file);
  // A header cut short is refused like a wrong magic; its bytes are not used.
  if (!headerRead) return -1;

  const std::int64_t dataAreaStart =
      static_cast<std::int64_t>(state_.archiveStart) + read_i32le(state_.recordBuffer + 4);
  const bool dataAreaFits = dataAreaStart <= kInt32Max;
  state_.dataAreaStart = dataAreaFits ? static_cast<std::int32_t>(dataAreaStart) : 0;
  state_.entryCount = read_i32le(state_.recordBuffer + 8);

  if (std::memcmp(state_.recordBuffer, "DPMX", 4) != 0) return -1;
  // A data area beyond every 32-bit position could not be read from.
  if (!dataAreaFits) return -1;
  state_.isOpen = 1;
  return 0;
}

std::int32_t ArchiveReader::archive_find(const char* fileName) {
  // A stream that the last caller did not hand back would otherwise be lost.
  close_stream();
  if (fileName == nullptr) return -1;
  const std::size_t requestLength = std::strlen(fileName);
  // A request cut to fit could match another entry; it is simply not found.
  if (requestLength >= static_cast<std::size_t>(kTextBytes)) return -1;
  char request[kTextBytes];
  for (std::size_t i = 0; i <= requestLength; ++i) {
    const char c = fileName[i];
    request[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }

  std::FILE* stream = open_file_(state_.archivePath);
  if (stream == nullptr) return -1;

  bool found = false;
  if (seek_to(stream, static_cast<std::int64_t>(state_.archiveStart) + kHeaderBytes)) {
    for (std::int32_t index = 0; index < state_.entryCount; ++index) {
      // A directory cut short ends the search; a partial entry is never used.
      if (std::fread(state_.recordBuffer, 1, kEntryBytes, stream) !=
          static_cast<std::size_t>(kEntryBytes)) {
        break;
      }
      if (entry_name_equals(state_.recordBuffer, request)) {
        found = true;
        break;
      }
    }
  }

  if (found) {
    const std::int32_t entryOffset = read_i32le(state_.recordBuffer + 24);
    const std::int32_t entrySize = read_i32le(state_.recordBuffer + 28);
    // An entry whose data lie before the start of the file cannot be handed
    // over: the stream would still stand in the directory.
    if (seek_to(stream, static_cast<std::int64_t>(state_.dataAreaStart) + entryOffset)) {
      state_.foundOffset = entryOffset;
      state_.foundSize = entrySize;
      state_.archiveStream = stream;
      return 0;
    }
  }
  std::fclose(stream);
  return -1;
}

std::int32_t ArchiveReader::archive_read_range(const char* fileName, void* destination,
                                               std::int32_t byteCount, std::int32_t fileOffset) {
  // No caller asks for a negative range; reading one would leave the buffer.
  if (byteCount < 0 || fileOffset < 0 || fileName == nullptr) return -1;
  if (destination == nullptr && byteCount > 0) return -1;

  if (state_.isOpen == 1 && archive_find(fileName) == 0) {
    close_stream();
    std::FILE* file = open_file_(state_.archivePath);
    if (file == nullptr) return -1;
    const std::int64_t position =
        static_cast<std::int64_t>(state_.dataAreaStart) + state_.foundOffset + fileOffset;
    if (!seek_to(file, position)) {
      std::fclose(file);
      return 0;
    }
    return read_into(file, destination, byteCount);
  }

  std::FILE* file = open_file_(fileName);
  if (file == nullptr) return -1;
  if (fileOffset > 0 && !seek_to(file, fileOffset)) {
    std::fclose(file);
    return 0;
  }
  return read_into(file, destination, byteCount);
}

}  // namespace archive
