#include "midi/event_decoder.hpp"

namespace midi {
namespace {

constexpr std::uint8_t kMetaTempo = 0x51;

// A variable-length quantity of any number of bytes. Bits pushed past bit 31
// are lost; a final value with bit 31 set is refused.
bool read_quantity(const std::uint8_t* data, std::uint32_t& position, std::uint32_t length,
                   std::uint32_t& value) {
  std::uint32_t result = 0;
  std::uint8_t byte = 0;
  do {
    if (position >= length) return false;
    byte = data[position++];
    result = (result << 7) | (byte & 0x7Fu);
  } while ((byte & 0x80u) != 0);
  if ((result & 0x80000000u) != 0) return false;
  value = result;
  return true;
}

// True when `count` more bytes lie within the data; written so that it cannot
// overflow (position never exceeds length here).
bool fits(std::uint32_t position, std::uint32_t length, std::uint32_t count) {
  return count <= length - position;
}

// Meta types that the running status takes on, and how many bytes each skips.
enum class MetaSkip { Declared, None, One };

MetaSkip meta_skip(std::uint8_t type) {
  switch (type) {
    case 0x2F:
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
      return MetaSkip::None;
    case 0xF1:
    case 0xF3:
      return MetaSkip::One;
    default:
      return MetaSkip::Declared;
  }
}

bool one_data_byte(std::uint8_t status) { return status >= 0xC0 && status <= 0xDF; }

}  // namespace

std::int32_t EventDecoder::decode_event(EventRecord& record, const std::uint8_t* data,
                                        std::uint32_t& position, std::uint32_t length) {
  record.release();
  std::uint32_t delta = 0;
  if (!read_quantity(data, position, length, delta)) return kDecodeMalformed;
  record.ticks = delta;

  if (position >= length) return kDecodeMalformed;
  const std::uint8_t status = data[position++];

  if (status == 0xF0 || status == 0xF7) {
    std::uint32_t count = 0;
    if (!read_quantity(data, position, length, count)) return kDecodeMalformed;
    if (!fits(position, length, count)) return kDecodeMalformed;
    // A stored F0 form gets its F0 back in front; the F7 escape is sent as is.
    record.set_sysex(status == 0xF0 ? 0xF0 : 0, data + position, count);
    position += count;
    return 0;
  }

  if (status == 0xFF) {
    record.kind = Meta;
    if (position >= length) return kDecodeMalformed;
    const std::uint8_t type = data[position++];
    std::uint32_t count = 0;
    if (!read_quantity(data, position, length, count)) return kDecodeMalformed;
    if (type == kMetaTempo) {
      // The three tempo bytes are read whatever the declared length says.
      if (!fits(position, length, 3)) return kDecodeMalformed;
      const std::uint32_t usPerQuarter = (std::uint32_t{data[position]} << 16) |
                                         (std::uint32_t{data[position + 1]} << 8) |
                                         data[position + 2];
      // A tempo of zero microseconds would be an infinite bpm: it stays a Meta
      // event, is dropped by the merge, and the tempo in force stays.
      if (usPerQuarter != 0) {
        record.kind = Tempo;
        record.bpm = 60000000.0 / static_cast<double>(usPerQuarter);
      }
    }
    switch (meta_skip(type)) {
      case MetaSkip::None:
        runningStatus_ = type;
        return 0;
      case MetaSkip::One:
        runningStatus_ = type;
        count = 1;
        break;
      case MetaSkip::Declared:
        break;
    }
    if (!fits(position, length, count)) return kDecodeMalformed;
    position += count;
    return 0;
  }

  record.kind = ShortMessage;
  std::uint32_t message = 0;
  if (status >= 0x80) {
    // Set the moment the byte is read, even when the event then fails.
    runningStatus_ = status;
    message = status;
  } else {
    // A data byte under the running status, which does not change: it is the
    // message's first data byte.
    --position;
    message = runningStatus_;
  }
  const std::uint32_t dataBytes = one_data_byte(static_cast<std::uint8_t>(message)) ? 1 : 2;
  if (!fits(position, length, dataBytes)) return kDecodeMalformed;
  message |= std::uint32_t{data[position]} << 8;
  if (dataBytes == 2) message |= std::uint32_t{data[position + 1]} << 16;
  position += dataBytes;
  record.message = message;
  return 0;
}

}  // namespace midi
