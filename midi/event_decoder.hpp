#pragma once
// Turns the bytes of one track chunk into event records, one event per call.
// The running status it keeps is one value for the whole plug-in: it carries
// over from track to track and from load to load and is never reset.

#include <cstdint>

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

template <class Sink>
std::int32_t EventDecoder::decode_track(const std::uint8_t* data, std::uint32_t length,
                                        Sink& sink) {
  // A delta of one or two bytes, a status byte and two data bytes: with this
  // many bytes left, the common events need no bounds check of their own.
  constexpr std::uint32_t kQuickBytes = 5;
  std::uint32_t position = 0;
  EventRecord record;
  while (position < length) {
    if (length - position >= kQuickBytes) {
      const std::uint32_t first = data[position];
      const std::uint32_t second = data[position + 1];
      const std::uint32_t twoByteDelta = first >> 7;
      // A delta of three bytes or more, or system and meta events, take the
      // general path.
      const std::uint32_t status = data[position + 1 + twoByteDelta];
      if ((twoByteDelta & (second >> 7)) == 0 && status < 0xF0) {
        const std::uint32_t delta = twoByteDelta != 0 ? ((first & 0x7Fu) << 7) | second : first;
        const std::uint32_t hasStatus = status >> 7;
        // A data byte in place of the status continues the running status.
        const std::uint32_t effective = hasStatus != 0 ? status : runningStatus_;
        runningStatus_ = static_cast<std::uint8_t>(effective);
        const std::uint32_t at = position + 1 + twoByteDelta + hasStatus;
        // Program change and channel pressure carry one data byte; a second
        // byte read for them is within the data but masked off.
        const std::uint32_t oneDataByte = (effective & 0xE0u) == 0xC0u ? 1u : 0u;
        const std::uint32_t message = effective | (std::uint32_t{data[at]} << 8) |
                                      ((std::uint32_t{data[at + 1]} << 16) & (oneDataByte - 1u));
        position = at + 2 - oneDataByte;
        sink.short_message(delta, message);
        continue;
      }
    }
    if (decode_event(record, data, position, length) != 0) return kDecodeMalformed;
    sink.record(record);
  }
  return 0;
}

}  // namespace midi
