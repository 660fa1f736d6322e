#include "midi/player.hpp"

#include <cstddef>
#include <cstring>

#include "sonvel_pelvar/sonvel.h"

namespace midi {

using namespace platform;

namespace {

constexpr std::int32_t kMasterPanLimit = 127;
constexpr std::int32_t kLargestResolution = 255;

std::int32_t clamp(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

Player::Player(const Services& services, SongSource& songs)
    : output(services.midi, services.kernel),
      timer_(services.timer),
      kernel_(services.kernel),
      songs_(songs) {}

void Player::clock_stop() {
  store_state(Stopping);
  do {
    kernel_.Sleep(0);
  } while (load_state() != Stopped);
}

bool Player::clock_arm(DWORD delayMs) {
  return timer_.timeSetEvent(delayMs, resolution, &clock_callback,
                             reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT) != 0;
}

bool Player::clock_start() {
  store_state(Playing);
  if (clock_arm(kStartDelayMs)) {
    return true;
  }
  store_state(Stopped);
  return false;
}

bool Player::end_period() {
  if (!periodBegun) {
    return true;
  }
  // Ended at most once per begin: a refused end is not tried again.
  periodBegun = false;
  return timer_.timeEndPeriod(resolution) == TIMERR_NOERROR;
}

void Player::all_sound_off() {
  for (int channel = 0; channel < kChannelCount; ++channel) {
    output.send_short(control_change(channel, kAllSoundOff, 0));
  }
}

std::int32_t Player::init() {
  // An Init that interrupts a song first takes the clock out of play, so that
  // no earlier one-shot can run on the next song, and hands back what the
  // earlier session held: its timer period, its songs and its device.
  const std::uint8_t found = load_state();
  if (found == Playing) {
    clock_stop();
  }
  if ((found == Playing || found == Paused) && output.deviceOpen != 0) {
    output.device_reset();
  }
  end_period();
  songs_.release_songs();
  currentEvents = nullptr;
  currentEventCount = 0;
  position = 0;
  if (output.deviceOpen != 0) {
    output.device_close();
  }

  tempoOffset.store(0.0, std::memory_order_relaxed);
  masterPan.store(0, std::memory_order_relaxed);
  output.deviceOpen = 0;
  store_state(Stopped);
  masterVolume.store(kDefaultMasterVolume, std::memory_order_relaxed);
  if (output.device_open() != 0) {
    return 0;  // Init's failure
  }
  return SONVEL_INIT_OPENED;
}

std::int32_t Player::exit() {
  if (output.deviceOpen == 0) {
    return SONVEL_NOT_OPEN;
  }
  const std::uint8_t found = load_state();
  if (found != Stopped) {
    if (found == Playing) {
      clock_stop();
    }
    output.device_reset();
    store_state(Stopped);
  }
  end_period();
  songs_.release_songs();
  currentEvents = nullptr;
  currentEventCount = 0;
  position = 0;
  return output.device_close();
}

void Player::set_time_base(const SongView& song) {
  if (song.ticksPerQuarter != 0) {
    tickFactor = 60000.0 / static_cast<double>(song.ticksPerQuarter);
    tempoRecordsApply = true;
  } else if (song.smpteFps != 0 && song.ticksPerFrame != 0) {
    // Frames are absolute time; tickFactor is scaled so that the default
    // tempo gives the real frame rate and the host's offset still shifts it.
    // 29 stands for drop-frame, 29.97 frames per second.
    const double fps = song.smpteFps == 29 ? 29.97 : static_cast<double>(song.smpteFps);
    tickFactor = kDefaultBpm * 1000.0 / (fps * static_cast<double>(song.ticksPerFrame));
    tempoRecordsApply = false;
  } else {
    // No time base at all (a division of zero, or the empty record of a
    // failed load): the records have no length and go out as they come.
    tickFactor = 0.0;
    tempoRecordsApply = true;
  }
}

std::int32_t Player::play(std::int32_t songNumber, std::int32_t loop,
                          std::int32_t requestedResolution) {
  if (output.deviceOpen == 0) {
    return SONVEL_NOT_OPEN;
  }
  const std::uint8_t found = load_state();
  if (found != Stopped) {
    if (found == Playing) {
      clock_stop();
    }
    output.device_reset();
    store_state(Stopped);
    if (end_period()) {
      // The device's own code says which step failed; deviceOpen is 0 then.
      if (const std::int32_t closed = output.device_close(); closed != 0) {
        return closed;
      }
      if (const std::int32_t opened = output.device_open(); opened != 0) {
        return opened;
      }
    }
  } else {
    end_period();
  }

  SongView song;
  if (!songs_.find_song(songNumber, song)) {
    return SONVEL_NO_SUCH_SONG;
  }
  output.device_reset();

  TIMECAPS caps{};
  timer_.timeGetDevCaps(&caps, static_cast<UINT>(sizeof caps));
  const auto periodMin = static_cast<std::int32_t>(caps.wPeriodMin);
  const auto periodMax = static_cast<std::int32_t>(caps.wPeriodMax);
  std::int32_t chosen = requestedResolution;
  if (requestedResolution < periodMin) {
    chosen = periodMin;
  } else if (requestedResolution > periodMax) {
    chosen = periodMax;
  }
  // The record keeps the resolution in one byte; a larger period is held at
  // the largest it can keep instead of wrapping to a small one.
  if (chosen > kLargestResolution) {
    chosen = kLargestResolution;
  }
  resolution = static_cast<std::uint8_t>(chosen);

  if (timer_.timeBeginPeriod(resolution) != TIMERR_NOERROR) {
    return SONVEL_PERIOD_FAILED;
  }
  periodBegun = true;

  looping = loop != 0 ? 1 : 0;
  position = 0;
  currentEventCount = song.eventCount;
  currentEvents = song.events;
  currentBpm = kDefaultBpm;
  awaitingDue = false;
  set_time_base(song);
  dueTime = timer_.timeGetTime();
  return clock_start() ? SONVEL_OK : SONVEL_ARM_FAILED;
}

std::int32_t Player::pause(std::int32_t mode) {
  if (output.deviceOpen == 0) {
    return SONVEL_NOT_OPEN;
  }
  const std::uint8_t found = load_state();
  if (found == Playing && mode >= 0) {
    clock_stop();
    pauseStart = timer_.timeGetTime();
    store_state(Paused);
    all_sound_off();
    return 0;
  }
  if (found == Paused && mode <= 0) {
    // The record at `position` stays due, at its due time moved on by the
    // pause: a record that fell due before the pause goes out at the first
    // firing, one whose rest the pause broke into waits for the rest of it.
    dueTime += timer_.timeGetTime() - pauseStart;
    if (!clock_start()) {
      return SONVEL_RESUME_FAILED;
    }
  }
  return 0;
}

std::int32_t Player::stop(std::int32_t reopen) {
  if (output.deviceOpen == 0) {
    return SONVEL_NOT_OPEN;
  }
  const std::uint8_t found = load_state();
  if (found == Stopped) {
    end_period();
    return 0;
  }
  if (found == Playing) {
    clock_stop();
  }
  output.device_reset();
  // A paused player ends stopped too: a later resume must not play on without
  // a timer period.
  store_state(Stopped);
  if (!end_period()) {
    return SONVEL_END_PERIOD_FAILED;
  }
  if (reopen != 1) {
    return 0;
  }
  if (const std::int32_t closed = output.device_close(); closed != 0) {
    return closed;
  }
  return output.device_open();
}

void Player::send_master_volume() {
  const std::int32_t master = masterVolume.load(std::memory_order_relaxed);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    output.send_short(control_change(channel, kChannelVolumeController,
                                     scaled_volume(output.channel_volume(channel), master)));
  }
}

void Player::send_master_pan() {
  const std::int32_t master = masterPan.load(std::memory_order_relaxed);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    output.send_short(control_change(channel, kChannelPanController,
                                     shifted_pan(output.channel_pan(channel), master)));
  }
}

std::int32_t Player::volume(std::int32_t requested) {
  if (output.deviceOpen == 0) {
    return SONVEL_NOT_OPEN;
  }
  masterVolume.store(clamp(requested, 0, kDefaultMasterVolume), std::memory_order_relaxed);
  send_master_volume();
  return 0;
}

std::int32_t Player::pan(std::int32_t requested) {
  if (output.deviceOpen == 0) {
    return SONVEL_NOT_OPEN;
  }
  masterPan.store(clamp(requested, -kMasterPanLimit, kMasterPanLimit), std::memory_order_relaxed);
  send_master_pan();
  return 0;
}

std::int32_t Player::tempo(std::int32_t offset) {
  tempoOffset.store(static_cast<double>(offset), std::memory_order_relaxed);
  return 0;
}

std::int32_t Player::is_playing(void* descriptor) {
  if (descriptor == nullptr) {
    return 0;
  }
  // The host's record has no alignment we may rely on: every field goes
  // through memcpy.
  auto* bytes = static_cast<unsigned char*>(descriptor);
  std::uint16_t type = 0;
  std::memcpy(&type, bytes, sizeof type);
  if (type == kDescriptorTypeToRetype) {
    type = SONVEL_PELVAR_TYPE_INTEGER;
    std::memcpy(bytes, &type, sizeof type);
  }
  std::int32_t value = 0;
  switch (load_state()) {
    case Stopped:
      value = SONVEL_STOPPED;
      break;
    case Playing:
      value = SONVEL_PLAYING;
      break;
    case Paused:
      value = SONVEL_PAUSED;
      break;
    default:
      return 0;
  }
  void* storage = nullptr;
  std::memcpy(&storage, bytes + offsetof(sonvel_pelvar_variable, value), sizeof storage);
  if (storage != nullptr) {
    std::memcpy(storage, &value, sizeof value);
  }
  return 0;
}

}  // namespace midi
