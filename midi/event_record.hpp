#pragma once
// One timed event of a song. The decoder fills it with a delta time, the loader
// turns that into a time since the start of the track, merges, and turns it
// back into the delta since the previous event; the clock only sees the last.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace midi {

enum EventKind : std::uint8_t {
  Meta = 1,
  ShortMessage = 2,
  SystemExclusive = 3,
  Tempo = 4,
  ChannelVolume = 5,
  ChannelPan = 6,
};

struct SysexPayload {
  // length bytes to send, then one zero byte that is neither counted nor sent.
  std::uint8_t* data;
  std::uint32_t length;
};

struct ChannelVolumePayload {
  std::uint8_t value;
  std::uint8_t channel;
};

struct ChannelPanPayload {
  std::int32_t value;
  std::uint8_t channel;
};

// A SystemExclusive record owns its data. The record is move-only so that the
// copy made by the merge hands the ownership over instead of sharing it: the
// bytes are released exactly once, by whichever record holds them last.
static_assert(sizeof(SysexPayload) >= sizeof(double) &&
              sizeof(SysexPayload) >= sizeof(ChannelPanPayload));

class EventRecord {
 public:
  std::uint32_t ticks = 0;
  std::uint8_t kind = 0;
  union {
    std::uint32_t message;  // status | data1 << 8 | data2 << 16, as the device takes it
    SysexPayload sysex;
    double bpm;
    ChannelVolumePayload volume;
    ChannelPanPayload pan;
  };

  EventRecord() : sysex{nullptr, 0} {}
  EventRecord(const EventRecord&) = delete;
  EventRecord& operator=(const EventRecord&) = delete;
  EventRecord(EventRecord&& other) noexcept : ticks(other.ticks), kind(other.kind), sysex{} {
    take_payload(other);
  }
  EventRecord& operator=(EventRecord&& other) noexcept {
    if (this != &other) {
      release();
      ticks = other.ticks;
      kind = other.kind;
      take_payload(other);
    }
    return *this;
  }
  ~EventRecord() { release(); }

  // Makes this record a SystemExclusive one holding a fresh copy of
  // `prefix` (when not 0) followed by `count` bytes and the zero byte.
  void set_sysex(int prefix, const std::uint8_t* bytes, std::uint32_t count) {
    release();
    const std::uint32_t length = count + (prefix != 0 ? 1u : 0u);
    auto* copy = new std::uint8_t[std::size_t{length} + 1];
    std::uint8_t* out = copy;
    if (prefix != 0) *out++ = static_cast<std::uint8_t>(prefix);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = bytes[i];
    copy[length] = 0;
    kind = SystemExclusive;
    sysex = {copy, length};
  }

  // Gives back the owned bytes, if any; the record is then empty.
  void release() noexcept {
    if (kind == SystemExclusive) delete[] sysex.data;
    kind = 0;
    sysex = {nullptr, 0};
  }

 private:
  void take_payload(EventRecord& other) noexcept {
    // The payload is copied as bytes, whichever member is in use; the sysex
    // member is the widest.
    std::memcpy(&sysex, &other.sysex, sizeof(SysexPayload));
    other.kind = 0;
    other.sysex = {nullptr, 0};
  }
};

}  // namespace midi
