#include "sonvel/smf_meta.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

namespace sonvel_tool {
namespace {

constexpr std::uint8_t kMetaTimeSignature = 0x58;
constexpr std::uint8_t kMetaSequenceName = 0x03;
// A 64th note: 2^6.
constexpr unsigned kShortestNotePower = 6;
constexpr std::size_t kLongestTitle = 200;

// The file's bytes in order, through a buffer of a fixed size; each read
// knows how much of the song is left and fails rather than reading past it.
class ByteCursor {
 public:
  ByteCursor(std::FILE* file, std::uint64_t offset, std::uint64_t length)
      : file_(file), position_(offset), left_(length) {}

  std::optional<std::uint8_t> read_u8() {
    if (next_ == filled_ && !fill()) return std::nullopt;
    return buffer_[next_++];
  }
  std::optional<std::uint32_t> read_u32be() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = read_u8();
      if (!byte) return std::nullopt;
      value = value << 8 | *byte;
    }
    return value;
  }
  std::optional<std::uint16_t> read_u16be() {
    const auto high = read_u8();
    const auto low = read_u8();
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint16_t>(*high << 8 | *low);
  }
  // A variable-length quantity of at most four bytes.
  std::optional<std::uint32_t> read_quantity() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = read_u8();
      if (!byte) return std::nullopt;
      value = value << 7 | (*byte & 0x7Fu);
      if ((*byte & 0x80u) == 0) return value;
    }
    return std::nullopt;
  }
  bool skip(std::uint64_t count) {
    const std::uint64_t buffered = filled_ - next_;
    if (count <= buffered) {
      next_ += static_cast<std::size_t>(count);
      return true;
    }
    count -= buffered;
    next_ = filled_;
    if (count > left_) return false;
    position_ += count;
    left_ -= count;
    return true;
  }
  // Where in the file the next byte comes from.
  std::uint64_t at() const { return position_ - (filled_ - next_); }

 private:
  bool fill() {
    if (left_ == 0) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    if (position_ > static_cast<std::uint64_t>(LONG_MAX) ||
        std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0) {
      return false;
    }
    const std::size_t got = std::fread(buffer_.data(), 1, want, file_);
    if (got == 0) return false;
    position_ += got;
    left_ -= got;
    next_ = 0;
    filled_ = got;
    return true;
  }

  std::FILE* file_;
  std::uint64_t position_;  // where the next fill reads
  std::uint64_t left_;      // bytes not yet in the buffer
  std::array<std::uint8_t, 1 << 16> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// A name's printable ASCII, without the blanks around it.
std::string title_text(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F) text += static_cast<char>(byte);
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One track's meta events from the cursor, up to `end` bytes read; false
// when the track cannot be walked to its end.
bool read_track(ByteCursor& cursor, std::uint64_t end, bool first, SongMeta& meta) {
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (cursor.at() < end) {
    const auto delta = cursor.read_quantity();
    auto status = cursor.read_u8();
    if (!delta || !status) return false;
    tick += *delta;
    if (*status == 0xFF) {
      const auto type = cursor.read_u8();
      const auto length = cursor.read_quantity();
      if (!type || !length) return false;
      const bool wanted = (*type == kMetaTimeSignature && *length >= 2) ||
                          (first && meta.title.empty() && *type == kMetaSequenceName);
      if (!wanted) {
        if (!cursor.skip(*length)) return false;
        continue;
      }
      std::vector<std::uint8_t> data;
      for (std::uint32_t i = 0; i < *length; ++i) {
        const auto byte = cursor.read_u8();
        if (!byte) return false;
        if (data.size() < kLongestTitle) data.push_back(*byte);
      }
      if (*type == kMetaSequenceName) {
        meta.title = title_text(data);
      } else if (data[0] > 0 && data[1] <= kShortestNotePower) {
        meta.signatures.push_back({tick, data[0], 1u << data[1]});
      }
      continue;
    }
    if (*status == 0xF0 || *status == 0xF7) {
      const auto length = cursor.read_quantity();
      if (!length || !cursor.skip(*length)) return false;
      running = 0;
      continue;
    }
    // A channel message; a data byte in place of the status is running status.
    std::uint8_t channelStatus = *status;
    std::size_t dataRead = 0;
    if (channelStatus < 0x80) {
      if (running == 0) return false;
      channelStatus = running;
      dataRead = 1;
    } else if (channelStatus >= 0xF0) {
      // A system message other than an exclusive one has no place in a file.
      return false;
    } else {
      running = channelStatus;
    }
    const std::uint8_t kind = channelStatus & 0xF0;
    const std::size_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (!cursor.skip(dataBytes - dataRead)) return false;
  }
  return cursor.at() == end;
}

}  // namespace

SongMeta read_song_meta(std::FILE* file, std::uint64_t offset, std::uint64_t length) {
  SongMeta meta;
  ByteCursor cursor(file, offset, length);
  const auto magic = cursor.read_u32be();
  const auto headerLength = cursor.read_u32be();
  if (!magic || *magic != 0x4D546864u || !headerLength || *headerLength < 6) return meta;
  const auto format = cursor.read_u16be();
  const auto tracks = cursor.read_u16be();
  if (!format || !tracks || !cursor.skip(*headerLength - 4)) return meta;
  for (unsigned track = 0; track < *tracks; ++track) {
    const auto chunk = cursor.read_u32be();
    const auto chunkLength = cursor.read_u32be();
    if (!chunk || !chunkLength) break;
    if (*chunk != 0x4D54726Bu) {
      if (!cursor.skip(*chunkLength)) break;
      continue;
    }
    const std::uint64_t end = cursor.at() + *chunkLength;
    if (!read_track(cursor, end, track == 0, meta)) break;
  }
  std::stable_sort(meta.signatures.begin(), meta.signatures.end(),
                   [](const TimeSignature& a, const TimeSignature& b) { return a.tick < b.tick; });
  return meta;
}

}  // namespace sonvel_tool
