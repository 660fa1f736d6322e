/*
 * Passes length-prefixed records through a power-of-two byte store from one sender to one taker.
 * push() advances written_ and pop() advances taken_; both are running totals that mask_ turns
 * into offsets. The taker calls front() for the length, copy_front() for the bytes, then pop() to
 * give up the room.
 */
#include "jack/message_ring.hpp"

#include <algorithm>
#include <cstring>

namespace platform::ports {

MessageRing::MessageRing(std::size_t capacityBytes)
    : store_(capacityBytes), mask_(capacityBytes - 1) {}

bool MessageRing::push(std::uint32_t stamp, const std::uint8_t* bytes, std::uint32_t length) {
  const std::size_t need = record_bytes(length);
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  // Acquire pairs with pop()'s release, so the taker has finished copying out of the room counted
  // as free here.
  const std::uint64_t used = written - taken_.load(std::memory_order_acquire);
  if (need > store_.size() - used) return false;
  const std::size_t at = static_cast<std::size_t>(written) & mask_;
  const std::uint32_t header[2] = {stamp, length};
  std::memcpy(&store_[at], header, kHeaderBytes);
  const std::size_t start = (at + kHeaderBytes) & mask_;
  // With a 64-byte store, at 48 and length 20, start is 56: 8 bytes go there and 12 at offset 0.
  const std::size_t first = std::min<std::size_t>(length, store_.size() - start);
  std::memcpy(&store_[start], bytes, first);
  std::memcpy(store_.data(), bytes + first, length - first);
  // Stored last, so a taker that sees the new count also sees the header and bytes.
  written_.store(written + need, std::memory_order_release);
  return true;
}

bool MessageRing::front(Front* front) const {
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  if (written_.load(std::memory_order_acquire) == taken) return false;
  std::uint32_t header[2];
  std::memcpy(header, &store_[static_cast<std::size_t>(taken) & mask_], kHeaderBytes);
  *front = {header[0], header[1]};
  return true;
}

void MessageRing::copy_front(std::uint8_t* out) const {
  Front message{};
  if (!front(&message)) return;
  const std::size_t start =
      (static_cast<std::size_t>(taken_.load(std::memory_order_relaxed)) + kHeaderBytes) & mask_;
  const std::size_t first = std::min<std::size_t>(message.length, store_.size() - start);
  std::memcpy(out, &store_[start], first);
  std::memcpy(out + first, store_.data(), message.length - first);
}

void MessageRing::pop() {
  Front message{};
  if (!front(&message)) return;
  const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  taken_.store(taken + record_bytes(message.length), std::memory_order_release);
}

}  // namespace platform::ports
