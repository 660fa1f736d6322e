#pragma once
// Where in a JACK cycle a message goes. The frame clock is read when the
// message is sent; a cycle that starts at frame C plays the messages sent
// during the period before it, [C - n, C), each as far into the cycle as it
// was sent into that period. So every message is one period late, exactly,
// and none is bunched at a cycle's start. One sent into the current period
// waits for the next cycle; one older than the period before (its sender was
// held up past a whole cycle) goes at the cycle's first frame free.

#include <cstdint>
#include <optional>

namespace platform::ports {

// The offset in the cycle of `frames` frames that starts at `cycleStart`, for
// a message stamped `stamp`, no earlier than `earliest` (the offset of the
// message before it, as the port takes events in order); nothing when the
// message belongs to a later cycle. Frame counts wrap at 2^32.
inline std::optional<std::uint32_t> place_in_cycle(std::uint32_t stamp, std::uint32_t cycleStart,
                                                   std::uint32_t frames, std::uint32_t earliest) {
  const auto since = static_cast<std::int32_t>(stamp - (cycleStart - frames));
  if (since >= static_cast<std::int64_t>(frames)) return std::nullopt;
  const std::uint32_t offset = since < 0 ? 0 : static_cast<std::uint32_t>(since);
  return offset < earliest ? earliest : offset;
}

}  // namespace platform::ports
