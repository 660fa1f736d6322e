#pragma once
// One buffer as the mixer sees it: what the host set, what the render side
// plays, and the changes that pass from one to the other with their times.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer/mix_kernels.hpp"
#include "mixer/samples.hpp"
#include "platform/win_types.hpp"

namespace platform::mixer {

// What mixing one sound needs: where it reads, how fast, and how loud.
struct Playhead {
  const Samples* samples = nullptr;  // null: silence, the position still moves
  std::uint32_t frames = 0;
  std::uint64_t position = 0;  // frames, 32.32 fixed point
  std::uint64_t increment = 0;
  bool looping = false;
  const SincFilter* filter = nullptr;  // the band-limited resampler's; null for linear
  float gain[2] = {0.0f, 0.0f};
  float target[2] = {0.0f, 0.0f};
  float step[2] = {0.0f, 0.0f};
  std::uint32_t rampLeft = 0;
  bool fadingOut = false;  // a tail: gone when its ramp reaches zero
};

// The sample memory that a buffer and its duplicates share, on the host's side.
struct SampleData {
  struct Locked {
    void* region1;
    DWORD bytes1;
    void* region2;
    DWORD bytes2;
  };

  WAVEFORMATEX format{};
  DWORD bytes = 0;
  // Lock and Unlock, one at a time; the engine's mutex only round the hand-over.
  std::mutex lockMutex;
  std::vector<Locked> locks;
  // What the voices play; replaced whole, under the engine's mutex.
  std::shared_ptr<Samples> current;
  // What the open locks write into: the current memory itself when nothing
  // could read it, else a copy that replaces it at the last Unlock.
  std::shared_ptr<Samples> written;
};

// What the host set and sees of one buffer, under the engine's mutex.
struct VoiceControl {
  bool playing = false;
  bool looping = false;
  std::uint64_t position = 0;  // frames, 32.32 fixed point
  // Counts the host's changes of position and of play state, so that a
  // position the render side writes back never undoes one it has not seen.
  std::uint32_t jumps = 0;
  DWORD frequency = 0;  // 0: the format's own
  LONG volume = 0;
  LONG pan = 0;
};

// What only the render side touches.
struct VoiceRender {
  std::shared_ptr<const Samples> samples;
  bool silent = false;  // its memory is being written this pass
  bool playing = false;
  bool ended = false;  // a sound played once reached its end; told to the host once
  std::uint32_t jumps = 0;
  DWORD nativeRate = 0;
  DWORD frequency = 0;
  LONG volume = 0;
  LONG pan = 0;
  Playhead head;
};

struct Voice {
  std::shared_ptr<SampleData> data;  // host side
  VoiceControl control;              // under the engine's mutex
  VoiceRender render;                // render side
  // The render side's list of voices, and this pass's changes of this voice.
  Voice* previous = nullptr;
  Voice* next = nullptr;
  std::int32_t firstEvent = -1;
  std::int32_t lastEvent = -1;
};

// A change the host made, stamped with the time of its call; the render side
// applies it at the frame of that time.
struct Event {
  enum class Kind : std::uint8_t {
    Add,
    Release,
    Play,
    Stop,
    Position,
    Frequency,
    Volume,
    Pan,
    Samples
  };
  Kind kind = Kind::Add;
  bool looping = false;  // Play
  bool silent = false;   // Samples and Add, render side: the memory is being written this pass
  std::uint32_t jumps = 0;
  Voice* voice = nullptr;
  std::uint64_t timeUs = 0;
  std::uint64_t value = 0;  // Position: 32.32 frames; Frequency and Add: the frequency
  LONG volume = 0;          // Volume and Add
  LONG pan = 0;             // Pan and Add
  // Samples and Add: what the voice plays from now on; after it is applied,
  // what it played before, to be let go on the host's side.
  std::shared_ptr<const Samples> samples;
  // Release: the voice itself, let go on the host's side with the event.
  std::unique_ptr<Voice> owned;
  // Render side: the frame within the pass, and the voice's next event.
  std::uint64_t frame = 0;
  std::int32_t nextForVoice = -1;
};

}  // namespace platform::mixer
