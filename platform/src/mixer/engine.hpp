#pragma once
// The mixer's state. The host side (buffer methods) and the render side share
// it under one mutex that each side holds only to hand over: the render side
// copies what it needs, mixes without the lock, and writes the positions back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer/mix_kernels.hpp"
#include "platform/mixer_sound.hpp"
#include "platform/win_types.hpp"

namespace platform::mixer {

// A buffer's samples as floats, one frame after the last for the
// interpolation across a loop's wrap (a copy of the first frame), and the last
// frame followed by silence for the end of a sound played once.
struct FloatFrames {
  std::vector<float> looped;
  std::vector<float> endOnce;
  std::uint32_t frames = 0;
  std::uint16_t channels = 1;
};

// The sample memory that a buffer and its duplicates share.
struct SampleData {
  WAVEFORMATEX format{};
  DWORD bytes = 0;
  std::vector<std::uint8_t> pcm;
  // Replaced whole at Unlock, under the engine's mutex, so that a mix in
  // progress keeps reading the copy it took.
  std::shared_ptr<const FloatFrames> floats;
};

std::shared_ptr<const FloatFrames> decode_floats(const SampleData& data);

// What the host sets and sees of one playing buffer, under the engine's mutex.
struct VoiceControl {
  bool playing = false;
  bool looping = false;
  std::uint64_t position = 0;  // frames, 32.32 fixed point
  // Counts the host's jumps (play from stopped, stop, new position), so that a
  // position the render side writes back never undoes one.
  std::uint32_t jumps = 0;
  DWORD frequency = 0;
  LONG volume = 0;
  LONG pan = 0;
};

// What only the render side touches.
struct VoiceRender {
  bool audible = false;
  bool ended = false;
  bool fadingOut = false;  // the tail of a stopped sound, gone when its fade ends
  std::uint32_t jumps = 0;
  std::uint64_t position = 0;
  std::uint64_t increment = 0;
  bool looping = false;
  std::shared_ptr<const FloatFrames> floats;
  float gain[2] = {0.0f, 0.0f};
  float target[2] = {0.0f, 0.0f};
  float step[2] = {0.0f, 0.0f};
  std::uint32_t rampLeft = 0;
};

struct Voice {
  std::shared_ptr<SampleData> data;
  VoiceControl control;
  VoiceRender render;
};

class Engine {
 public:
  Engine();

  // ---- host side ----
  std::mutex& mutex() { return mutex_; }
  void add_voice(std::shared_ptr<Voice> voice);
  void remove_voice(const Voice* voice);
  WAVEFORMATEX mix_format() const;
  // Refused (false) once sound has been delivered in the old format.
  bool set_mix_format(const WAVEFORMATEX& format);
  void note_play();
  std::size_t devices_made() const;
  void count_device();

  // Told of each change of the mix format, on the host's thread, with no lock held.
  void on_format_change(std::function<void(const WAVEFORMATEX&)> listener);

  // ---- render side ----
  void render(std::int16_t* out, std::size_t frames);
  // As render, but only while the mix has this many channels at this rate;
  // otherwise silence and false.
  bool render_as(std::int16_t* out, std::size_t frames, WORD channels, DWORD rate);
  void advance_to(std::uint64_t nowMs);
  void attach(Mixer::Output* output);

 private:
  struct Tail {
    VoiceRender voice;
  };
  void render_block(std::int16_t* out, std::size_t frames);
  void take_voices(DWORD mixRate);
  void give_back_voices();
  void mix_voice(VoiceRender& voice, std::size_t frames, std::size_t channels);
  void start_tail(const VoiceRender& voice, DWORD mixRate);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Voice>> voices_;
  WAVEFORMATEX mixFormat_{};
  bool formatHeld_ = false;  // a buffer has played: the output's format is fixed
  std::size_t devices_ = 0;
  std::function<void(const WAVEFORMATEX&)> formatListener_;

  // Render side only; one render at a time.
  std::mutex renderMutex_;
  std::vector<std::shared_ptr<Voice>> work_;
  std::vector<Tail> tails_;
  std::vector<float> left_;
  std::vector<float> right_;
  Mixer::Output* output_ = nullptr;
  bool clockStarted_ = false;
  std::uint64_t clockOriginMs_ = 0;
  std::uint64_t lastMs_ = 0;
  std::uint64_t framesSinceOrigin_ = 0;
  DWORD clockRate_ = 0;
  std::vector<std::int16_t> followBuffer_;
};

}  // namespace platform::mixer
