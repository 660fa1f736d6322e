#include <cmath>

#include "midi/player.hpp"

namespace midi {

using namespace platform;

namespace {

// The largest wait that the signed difference of two 32-bit times can hold;
// a longer increment would read as a late record.
constexpr double kLongestIncrementMs = 2147483647.0;
// One-shots are armed for at most this long, so that a stop hand-shake never
// waits longer than this for a long rest to end.
constexpr std::int32_t kLongestArmMs = 1000;

// The next one-shot toward a due time `waitMs` away. A wait of up to two slices
// is halved, so every slice ends at least half a slice before the due time: a
// pause taken at a slice end then leaves more than the start delay to wait out
// after the resume, and the record still goes out exactly at its due time.
std::int32_t slice_toward(std::int32_t waitMs) {
  if (waitMs <= kLongestArmMs) {
    return waitMs;
  }
  return waitMs > 2 * kLongestArmMs ? kLongestArmMs : waitMs / 2;
}

}  // namespace

void clock_callback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<Player*>(user)->clock_tick();
}

std::uint32_t Player::increment_for(std::uint32_t ticks) const {
  const double effective = effective_bpm(tempoOffset.load(std::memory_order_relaxed), currentBpm);
  const double quarters = static_cast<double>(ticks) / effective;
  const double rounded = quarters * tickFactor + 0.5;
  if (!(rounded < kLongestIncrementMs)) {
    return static_cast<std::uint32_t>(kLongestIncrementMs);
  }
  return static_cast<std::uint32_t>(rounded);
}

void Player::send_event(const EventRecord& event) {
  switch (event.kind) {
    case ShortMessage:
      output.send_short(event.message);
      break;
    case SystemExclusive:
      // A message longer than the exclusive buffer cannot go out whole; it is
      // skipped rather than cut.
      if (event.sysex.length <= kExclusiveBufferBytes) {
        output.device_send_exclusive(event.sysex.data, event.sysex.length);
      }
      break;
    case Tempo:
      if (tempoRecordsApply && std::isfinite(event.bpm) && event.bpm > 0.0) {
        currentBpm = event.bpm;
      }
      break;
    case ChannelVolume: {
      const int channel = event.volume.channel & 0x0F;
      output.set_channel_volume(channel, event.volume.value);
      output.send_short(control_change(
          channel, kChannelVolumeController,
          scaled_volume(event.volume.value, masterVolume.load(std::memory_order_relaxed))));
      break;
    }
    case ChannelPan: {
      const int channel = event.pan.channel & 0x0F;
      output.set_channel_pan(channel, event.pan.value);
      output.send_short(
          control_change(channel, kChannelPanController,
                         shifted_pan(event.pan.value, masterPan.load(std::memory_order_relaxed))));
      break;
    }
    default:
      break;
  }
}

void Player::arm_toward_due(std::int32_t waitMs) {
  const std::int32_t slice = slice_toward(waitMs);
  awaitingDue = slice < waitMs;
  if (!clock_arm(static_cast<DWORD>(slice))) {
    store_state(Stopped);
  }
}

// Runs on the timer's thread. It allocates nothing and takes no lock; `state`
// is read once, and its last write comes after every other write.
void Player::clock_tick() {
  const std::uint8_t found = load_state();
  if (found == Stopping) {
    store_state(Stopped);
    return;
  }
  if (found != Playing) {
    return;
  }

  bool reachedEnd = position >= currentEventCount;
  if (!reachedEnd && awaitingDue) {
    // The resolution's early send was granted, or refused, when the wait was
    // worked out after the record before; a slice end waits for the due time.
    const auto wait = static_cast<std::int32_t>(dueTime - timer_.timeGetTime());
    if (wait > 0) {
      arm_toward_due(wait);
      return;
    }
    awaitingDue = false;
  }

  while (!reachedEnd) {
    send_event(currentEvents[position]);
    ++position;
    if (position >= currentEventCount) {
      reachedEnd = true;
      break;
    }
    const std::uint32_t ticks = currentEvents[position].ticks;
    if (ticks == 0) {
      continue;
    }
    dueTime += increment_for(ticks);
    const auto wait = static_cast<std::int32_t>(dueTime - timer_.timeGetTime());
    if (wait <= static_cast<std::int32_t>(resolution)) {
      continue;
    }
    arm_toward_due(wait);
    return;
  }

  if (looping == 1) {
    position = 0;
    if (!clock_arm(kStartDelayMs)) {
      store_state(Stopped);
    }
    return;
  }
  store_state(Stopped);
}

}  // namespace midi
