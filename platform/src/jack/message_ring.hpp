#pragma once
// Messages with their send stamps, from the senders to JACK's process thread,
// without a lock: one sender at a time (the sink's lock sees to that) and one
// taker. A record is an 8-byte header (stamp, length) and the bytes, padded to
// 8, so a header never wraps and a message of any length goes in whole.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::ports {

class MessageRing {
 public:
  // capacityBytes: a power of two, at least 16.
  explicit MessageRing(std::size_t capacityBytes);

  // False, with nothing written, when there is no room for the message.
  bool push(std::uint32_t stamp, const std::uint8_t* bytes, std::uint32_t length);

  struct Front {
    std::uint32_t stamp;
    std::uint32_t length;
  };
  // True once the taker has taken all the sender has put in; for the sender.
  bool drained() const {
    return taken_.load(std::memory_order_acquire) == written_.load(std::memory_order_relaxed);
  }

  // Forgets every message not yet taken; only while nothing takes.
  void discard() {
    taken_.store(written_.load(std::memory_order_relaxed), std::memory_order_release);
  }

  // The oldest message not yet taken; false when there is none.
  bool front(Front* front) const;
  // Copies the front message's bytes (front's length of them) to `out`.
  void copy_front(std::uint8_t* out) const;
  void pop();

 private:
  static constexpr std::size_t kHeaderBytes = 8;
  static std::size_t record_bytes(std::uint32_t length) {
    return kHeaderBytes + ((std::size_t{length} + 7) & ~std::size_t{7});
  }

  std::vector<std::uint8_t> store_;
  std::size_t mask_;
  // Counts of bytes ever written and taken; each only grows.
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> taken_{0};
};

}  // namespace platform::ports
