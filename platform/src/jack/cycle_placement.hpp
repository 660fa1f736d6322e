#pragma once
// Where in a JACK cycle a message goes. The frame clock is read when the
// message is sent, and the message is played a fixed latency after that
// frame, exactly: none is bunched at a cycle's start. The latency is two
// periods. The frame clock a sender reads is JACK's estimate between cycle
// starts, off by up to a millisecond or so on a busy machine; with one period
// a message sent just before a cycle that began earlier than estimated would
// miss it, and with two it still has a whole period to reach the ring. One
// that is later still (its sender was held up past a period) goes at the
// first frame free of the cycle that takes it.

#include <cstdint>
#include <optional>

namespace platform::ports {

inline constexpr std::uint32_t kLatencyPeriods = 2;

// The offset in the cycle of `frames` frames that starts at `cycleStart`, for
// a message stamped `stamp` and played `latency` frames after it, no earlier
// than `earliest` (the offset of the message before it, as the port takes
// events in order); nothing when the message belongs to a later cycle. Frame
// counts wrap at 2^32.
inline std::optional<std::uint32_t> place_in_cycle(std::uint32_t stamp, std::uint32_t cycleStart,
                                                   std::uint32_t frames, std::uint32_t latency,
                                                   std::uint32_t earliest) {
  const auto due = static_cast<std::int32_t>(stamp + latency - cycleStart);
  if (due >= static_cast<std::int64_t>(frames)) return std::nullopt;
  const std::uint32_t offset = due < 0 ? 0 : static_cast<std::uint32_t>(due);
  return offset < earliest ? earliest : offset;
}

}  // namespace platform::ports
