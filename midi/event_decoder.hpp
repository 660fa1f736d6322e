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

  std::uint8_t running_status() const { return runningStatus_; }

 private:
  std::uint8_t runningStatus_ = 0;
};

}  // namespace midi
