#pragma once
// A song's merged events: one array of event records that owns them and,
// through them, their SystemExclusive bytes. Its memory is one block sized
// once for the whole song, so it never moves while a player borrows it.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "memory/large_block.hpp"
#include "midi/event_record.hpp"

namespace midi {

class EventList {
 public:
  EventList() = default;
  EventList(EventList&& other) noexcept
      : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
  EventList& operator=(EventList&& other) noexcept {
    if (this != &other) {
      clear();
      block_ = std::move(other.block_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  EventList(const EventList&) = delete;
  EventList& operator=(const EventList&) = delete;
  ~EventList() { clear(); }

  // Room for `count` records on an empty list; std::bad_alloc when there is
  // no memory for it.
  void reserve(std::size_t count) {
    clear();
    if (count == 0) return;
    if (count > SIZE_MAX / sizeof(EventRecord)) throw std::bad_alloc();
    memory::Block block(count * sizeof(EventRecord), memory::Block::Written::whole);
    if (!block) throw std::bad_alloc();
    block_ = std::move(block);
  }

  // Where the next record goes: the merge constructs records in place from
  // here on, within the reserved room, and then counts them in with adopt.
  EventRecord* room() { return data() + size_; }
  void adopt(std::size_t count) { size_ += count; }

  // Destroys every record, releasing their bytes, and gives the memory back.
  void clear() noexcept {
    EventRecord* records = data();
    for (std::size_t i = 0; i < size_; ++i) records[i].~EventRecord();
    size_ = 0;
    block_ = memory::Block();
  }

  EventRecord* data() { return static_cast<EventRecord*>(block_.get()); }
  const EventRecord* data() const { return static_cast<const EventRecord*>(block_.get()); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return block_.size() / sizeof(EventRecord); }
  bool empty() const { return size_ == 0; }
  EventRecord& operator[](std::size_t index) { return data()[index]; }
  const EventRecord& operator[](std::size_t index) const { return data()[index]; }
  EventRecord* begin() { return data(); }
  EventRecord* end() { return data() + size_; }
  const EventRecord* begin() const { return data(); }
  const EventRecord* end() const { return data() + size_; }

 private:
  memory::Block block_;
  std::size_t size_ = 0;
};

}  // namespace midi
