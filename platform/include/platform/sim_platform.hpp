#pragma once
// The simulated platform: a virtual millisecond clock, a MIDI output that
// records every call, a model of the sound device, and fault injection. Tests
// and the offline tools use it; nothing in production falls onto it unasked.
// Its controls live here, on its own type, not on the service interfaces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace platform::sim {

// Every platform call that can fail, for fault injection and call counts.
enum class Call : unsigned {
  midiOutOpen,
  midiOutClose,
  midiOutReset,
  midiOutShortMsg,
  midiOutLongMsg,
  midiOutPrepareHeader,
  midiOutUnprepareHeader,
  timeGetDevCaps,
  timeBeginPeriod,
  timeEndPeriod,
  timeSetEvent,
  GlobalAlloc,
  GlobalLock,
  GlobalUnlock,
  GlobalFree,
  DirectSoundCreate,
  SetCooperativeLevel,
  CreateSoundBuffer,
  DuplicateSoundBuffer,
  SetFormat,
  Lock,
  Unlock,
  Play,
  Stop,
  SetCurrentPosition,
  GetCurrentPosition,
  SetFrequency,
  GetFrequency,
  SetPan,
  SetVolume,
  GetStatus,
  count_,
};
inline constexpr std::size_t kCallCount = static_cast<std::size_t>(Call::count_);
const char* call_name(Call call);

// Which calls fail. Occurrences count from the moment the plan is made, 1 being
// the next call. Safe to consult from several threads (a recorder on a real
// timer thread and the host thread).
class FaultPlan {
 public:
  void fail_nth(Call call, unsigned occurrence);
  void fail_every(Call call);
  void clear();
  // Counts the call and tells whether it must fail.
  bool should_fail(Call call);
  unsigned calls(Call call) const;

 private:
  struct Entry {
    unsigned seen = 0;
    std::vector<unsigned> failAt;
    bool failAll = false;
  };
  mutable std::mutex mutex_;
  std::array<Entry, kCallCount> entries_{};
};

struct MidiRecord {
  enum class Kind { Open, Close, Reset, Short, Long, Prepare, Unprepare };
  Kind kind;
  std::uint64_t timeMs;             // virtual time of the call
  std::uint32_t message = 0;        // Short: the packed message
  std::vector<std::uint8_t> bytes;  // Long: the bytes handed over
  MMRESULT result = MMSYSERR_NOERROR;
  std::uint64_t timeUs = 0;   // the same moment in microseconds of the clock
  HMIDIOUT handle = nullptr;  // the handle the call named (Open: the one it gave)
};

enum class PlayState { Stopped, Once, Looping };

// What a test can see of one sound buffer.
struct SoundBufferView {
  bool primary = false;
  DWORD flags = 0;
  DWORD bytes = 0;                     // buffer size; 0 for the primary buffer
  WAVEFORMATEX format{};               // as created (secondary) or as set (primary)
  std::vector<std::uint8_t> contents;  // a copy of the samples
  const void* sampleMemory = nullptr;  // the same for a buffer and its duplicates
  ULONG references = 0;
  PlayState playState = PlayState::Stopped;
  DWORD playCursor = 0;  // bytes, advanced by virtual time
  DWORD frequency = 0;
  LONG pan = 0;
  LONG volume = 0;
  bool released = false;  // reference count has reached 0
};

class SimPlatform {
 public:
  SimPlatform();
  // Virtual time starts at startMs instead of 0, for tests near the 32-bit wrap.
  explicit SimPlatform(std::uint64_t startMs);
  ~SimPlatform();
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  // The services of this platform. Another MIDI output or sound device (an
  // offline synth or mixer following this clock) can stand in for the
  // recording ones.
  Services services();
  Services services_with(MidiOut* midi, DirectSound* sound);

  MidiOut& midi();
  MultimediaTimer& timer();
  Kernel& kernel();
  DirectSound& sound();
  const Clock& clock() const;

  // ---- time ----
  std::uint64_t now_ms() const;
  // Lets ms pass, firing every timer that falls due in order (as Sleep(ms)).
  void advance(std::uint64_t ms);
  // Lets time pass to the next pending one-shot and fires it (as Sleep(0)).
  // False when none is pending; then no time passes.
  bool run_next_timer();
  std::size_t pending_timers() const;
  // Followers are told of time passing before anything due at that time fires.
  void add_follower(TimeFollower* follower);
  void remove_follower(TimeFollower* follower);
  // timeBeginPeriod calls minus timeEndPeriod calls that succeeded.
  int active_periods() const;

  // ---- MIDI record ----
  const std::vector<MidiRecord>& midi_log() const;
  // Hands each record to `consumer` as it is made instead of keeping it (see
  // RecordingMidiOut::stream_to); empty: keeps them again.
  void stream_midi_log(std::function<void(const MidiRecord&)> consumer);
  void clear_midi_log();
  std::size_t open_midi_handles() const;
  // Broken caller contracts (long message without a prepared header, a send
  // after close, an unknown handle...), one text each; empty when all was well.
  const std::vector<std::string>& contract_violations() const;

  // ---- memory ----
  std::size_t live_global_blocks() const;
  std::size_t locked_global_blocks() const;

  // ---- sound device ----
  std::size_t devices_created() const;
  HWND cooperative_window() const;
  DWORD cooperative_level() const;
  std::size_t live_sound_buffers() const;  // secondary buffers with references left
  // Empty when the pointer is not a buffer this device made. The cursor is
  // worked out for the current virtual time. Without `copyContents`, contents
  // stays empty, and sampleMemory (bytes long) is read in place while the
  // buffer lives.
  std::optional<SoundBufferView> view(const IDirectSoundBuffer* buffer,
                                      bool copyContents = true) const;
  std::optional<SoundBufferView> primary_view() const;

  // ---- faults ----
  FaultPlan& faults();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sim
