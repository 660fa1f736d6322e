#pragma once
// Turns the bytes of one track chunk into event records, one event per call.
// The running status it keeps is one value for the whole plug-in: it carries
// over from track to track and from load to load and is never reset.

#include <bit>
#include <cstdint>
#include <cstring>

#include "midi/event_record.hpp"

namespace midi {

inline constexpr std::int32_t kDecodeMalformed = -9;

class EventDecoder {
 public:
  // Fills `record` with the event at `position` (its delta time first) and
  // leaves `position` after it: 0. kDecodeMalformed when the event is
  // malformed or runs past `length`; then no byte copy has been made, the
  // record holds nothing owned, and position is meaningless. No byte at or
  // past `length` is ever read.
  std::int32_t decode_event(EventRecord& record, const std::uint8_t* data, std::uint32_t& position,
                            std::uint32_t length);

  // Decodes a whole track chunk, from its first byte to its end, exactly as
  // repeated decode_event calls would, handing every event on in file order:
  // sink.short_message(delta, message) for a short message, and
  // sink.record(record) with the delta in ticks for any other event, whose
  // owned bytes the sink may take. 0, or kDecodeMalformed at the first event
  // that fails, once the events before it have been handed on.
  template <class Sink>
  std::int32_t decode_track(const std::uint8_t* data, std::uint32_t length, Sink& sink);

  std::uint8_t running_status() const { return runningStatus_; }

 private:
  std::uint8_t runningStatus_ = 0;
};

// Four bytes from `bytes` on as one number, the first in the low bits,
// whatever the machine's byte order.
inline std::uint32_t load_u32le(const std::uint8_t* bytes) {
  std::uint32_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (int i = 3; i >= 0; --i) word = (word << 8) | bytes[i];
  }
  return word;
}

template <class Sink>
std::int32_t EventDecoder::decode_track(const std::uint8_t* data, std::uint32_t length,
                                        Sink& sink) {
  // The common events (a delta of one or two bytes, then a short message with
  // or without its status byte) take at most five bytes; with eight left, two
  // loads hold all of them and no byte needs a bounds check of its own. The
  // choices inside are made with masks: which of them a track makes next is
  // a coin toss for the branch predictor. Everything is done in 32-bit words,
  // which a 32-bit processor shifts in one instruction where a 64-bit shift
  // by a varying count takes several.
  constexpr std::uint32_t kQuickBytes = 8;
  std::uint32_t position = 0;
  std::uint32_t runningStatus = runningStatus_;
  EventRecord record;
  while (position < length) {
    if (length - position >= kQuickBytes) {
      const std::uint32_t low = load_u32le(data + position);
      const std::uint32_t high = load_u32le(data + position + 4);
      const std::uint32_t first = low & 0xFFu;
      const std::uint32_t second = (low >> 8) & 0xFFu;
      const std::uint32_t twoByteDelta = first >> 7;
      const std::uint32_t status = (low >> (8 + 8 * twoByteDelta)) & 0xFFu;
      // A delta of three bytes or more, and system and meta events, take the
      // general path.
      if ((twoByteDelta & (second >> 7)) == 0 && status < 0xF0) {
        const std::uint32_t longDelta = ((first & 0x7Fu) << 7) | second;
        const std::uint32_t delta = first ^ ((first ^ longDelta) & (0u - twoByteDelta));
        const std::uint32_t hasStatus = status >> 7;
        // A data byte in place of the status continues the running status.
        runningStatus ^= (runningStatus ^ status) & (0u - hasStatus);
        // The data bytes begin at byte 1, 2 or 3 of the eight, so the second
        // of them may lie in the high word.
        const std::uint32_t dataShift = 8 * (1 + twoByteDelta + hasStatus);
        const std::uint32_t dataBytes = (low >> dataShift) | (high << (32 - dataShift));
        // Program change and channel pressure carry one data byte; the byte
        // after it lies within the eight but is masked off.
        const std::uint32_t oneDataByte = (runningStatus & 0xE0u) == 0xC0u ? 1u : 0u;
        const std::uint32_t message = runningStatus | ((dataBytes & 0xFFu) << 8) |
                                      ((dataBytes & 0xFF00u) << 8 & (oneDataByte - 1u));
        position += 3 + twoByteDelta + hasStatus - oneDataByte;
        sink.short_message(delta, message);
        continue;
      }
    }
    runningStatus_ = static_cast<std::uint8_t>(runningStatus);
    const std::int32_t result = decode_event(record, data, position, length);
    runningStatus = runningStatus_;
    if (result != 0) return kDecodeMalformed;
    sink.record(record);
  }
  runningStatus_ = static_cast<std::uint8_t>(runningStatus);
  return 0;
}

}  // namespace midi
