#pragma once
// The player record and the control side of playback. The host thread runs
// every call here; the sequencer clock runs on the timer's thread and shares
// this record. The state byte is the only hand-over between the two.

#include <atomic>
#include <cstdint>

#include "midi/event_record.hpp"
#include "midi/output_device.hpp"
#include "platform/services.hpp"

namespace midi {

enum PlayerState : std::uint8_t {
  Stopping = 1,
  Stopped = 2,
  Playing = 3,
  Paused = 4,
};

// What Play needs of a song; the events stay owned by the song table.
struct SongView {
  const EventRecord* events = nullptr;
  std::uint32_t eventCount = 0;
  std::uint16_t ticksPerQuarter = 0;
  std::uint8_t smpteFps = 0;
  std::uint8_t ticksPerFrame = 0;
};

// The song table as the player sees it.
class SongSource {
 public:
  // The last song loaded under the number; false when there is none.
  virtual bool find_song(std::int32_t songNumber, SongView& song) const = 0;
  // Frees every song and leaves the table empty.
  virtual void release_songs() = 0;

 protected:
  ~SongSource() = default;
};

inline constexpr platform::DWORD kStartDelayMs = 10;
inline constexpr double kDefaultBpm = 120.0;
inline constexpr std::int32_t kDefaultMasterVolume = 128;

// The type code that IsPlaying makes SONVEL_PELVAR_TYPE_INTEGER.
inline constexpr std::uint16_t kDescriptorTypeToRetype = 2;

class Player {
 public:
  Player(const platform::Services& services, SongSource& songs);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  std::int32_t init();
  std::int32_t exit();
  std::int32_t play(std::int32_t songNumber, std::int32_t loop, std::int32_t requestedResolution);
  std::int32_t pause(std::int32_t mode);
  std::int32_t stop(std::int32_t reopen);
  std::int32_t volume(std::int32_t requested);
  std::int32_t pan(std::int32_t requested);
  std::int32_t tempo(std::int32_t offset);
  std::int32_t is_playing(void* descriptor);

  // One firing of the one-shot timer (sequencer_clock.cpp).
  void clock_tick();

  std::uint8_t load_state() const { return state.load(std::memory_order_acquire); }

  OutputDevice output;
  std::atomic<std::uint8_t> state{0};
  const EventRecord* currentEvents = nullptr;
  std::uint32_t currentEventCount = 0;
  std::uint32_t position = 0;
  std::int32_t looping = 0;
  double currentBpm = 0.0;
  std::atomic<double> tempoOffset{0.0};
  double tickFactor = 0.0;
  platform::DWORD dueTime = 0;
  platform::DWORD pauseStart = 0;
  std::uint8_t resolution = 0;
  std::atomic<std::int32_t> masterVolume{0};
  std::atomic<std::int32_t> masterPan{0};

  // Not in the original record; each closes a gap it leaves.
  // A timer period begun by Play and not yet ended, whatever the state: a song
  // that ends by itself leaves its period for the next Play, Stop, Exit or Init.
  bool periodBegun = false;
  // SMPTE time is absolute: tempo records do not apply to it.
  bool tempoRecordsApply = true;
  // The clock armed a one-shot short of the due time of the record at
  // `position` (waits are armed in bounded slices); the firing re-arms. A
  // pause keeps it, so that the resumed clock waits for the shifted due time.
  bool awaitingDue = false;

 private:
  friend void clock_callback(platform::UINT, platform::UINT, platform::DWORD_PTR,
                             platform::DWORD_PTR, platform::DWORD_PTR);
  void clock_stop();
  bool clock_arm(platform::DWORD delayMs);
  // Play's and resume's hand-over to the clock: Playing, then the start delay
  // armed; a refused arm leaves the player Stopped.
  bool clock_start();
  void store_state(std::uint8_t value) { state.store(value, std::memory_order_release); }
  // False when the system refused to end the period.
  bool end_period();
  void set_time_base(const SongView& song);
  void send_master_volume();
  void send_master_pan();
  void all_sound_off();
  void send_event(const EventRecord& event);
  std::uint32_t increment_for(std::uint32_t ticks) const;
  // Arms the next slice of a wait longer than the resolution; a refused arm
  // stops the player.
  void arm_toward_due(std::int32_t waitMs);

  platform::MultimediaTimer& timer_;
  platform::Kernel& kernel_;
  SongSource& songs_;
};

// The timer callback; the user value is the player's address.
void clock_callback(platform::UINT timerId, platform::UINT message, platform::DWORD_PTR user,
                    platform::DWORD_PTR reserved1, platform::DWORD_PTR reserved2);

// Volume and pan as the channel gets them.
constexpr std::int32_t scaled_volume(std::int32_t channelVolume, std::int32_t masterVolume) {
  return ((channelVolume * masterVolume) >> 7) & 0x7F;
}
constexpr std::int32_t shifted_pan(std::int32_t channelPan, std::int32_t masterPan) {
  const std::int64_t sum = std::int64_t{channelPan} + masterPan;
  return static_cast<std::int32_t>(sum < 0 ? 0 : (sum > 127 ? 127 : sum));
}

// A tempo that has stopped or runs backwards plays at the slowest tempo, so a
// song neither races through its records nor stands still for good.
inline constexpr double kSlowestBpm = 1.0;
// The tempo the clock counts with: the song's plus the offset.
constexpr double effective_bpm(double tempoOffset, double currentBpm) {
  const double effective = tempoOffset + currentBpm;
  return effective > 0.0 ? effective : kSlowestBpm;
}

}  // namespace midi
