#pragma once
// The mixer's state. The host side (buffer methods) changes what it sees of
// each buffer at once and posts the change, stamped with its time, for the
// render side; the render side takes the changes in one hand-over per pass,
// mixes without the lock, applies each change at the frame of its time, and
// writes the positions back. Nothing the render side lets go of is freed on
// its thread: it is handed back, and the host's next call frees it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer/function_ref.hpp"
#include "mixer/mixer_sound.hpp"
#include "mixer/voice.hpp"
#include "platform/win_types.hpp"

namespace platform::mixer {

class Engine {
 public:
  explicit Engine(const MixerOptions& options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- host side ----
  // A new voice on the data, stopped, with these frequency, volume and pan.
  Voice* add_voice(std::shared_ptr<SampleData> data, const VoiceControl& settings);
  // The voice fades out if it sounds, then goes.
  void release_voice(Voice* voice);
  void play(Voice* voice, bool looping);
  void stop(Voice* voice);
  void set_position(Voice* voice, std::uint64_t position);
  void set_frequency(Voice* voice, DWORD frequency);
  void set_volume(Voice* voice, LONG volume);
  void set_pan(Voice* voice, LONG pan);
  VoiceControl control(const Voice* voice);

  // Memory the host may write the data's samples into: the current memory when
  // nothing can read it (the voices on it are silent until end_write), else a
  // copy. Throws std::bad_alloc. end_write hands what was written to the voices.
  std::uint8_t* begin_write(SampleData& data);
  void end_write(SampleData& data);

  WAVEFORMATEX mix_format() const;
  // Refused (false) once sound has been delivered in the old format.
  bool set_mix_format(const WAVEFORMATEX& format);
  void note_play();
  std::size_t devices_made() const;
  void count_device();
  Resampler resampler() const { return resampler_; }

  // Told of each change of the mix format, on the host's thread, with no lock held.
  void on_format_change(std::function<void(const WAVEFORMATEX&)> listener);

  // ---- render side ----
  // Changes take effect at the first frame.
  void render(std::int16_t* out, std::size_t frames);
  // As render, but only while the mix has this many channels at this rate,
  // otherwise silence and false. The frames are heard as the time up to now:
  // a change goes at the frame of its time within them.
  bool render_as(std::int16_t* out, std::size_t frames, WORD channels, DWORD rate);
  // Renders into the output the frames of the time from the clock's origin to
  // nowUs that are not rendered yet, each change at the frame of its time.
  void render_to(std::uint64_t nowUs);
  // Where time 0 of render_to lies: 0, or what the first call before the first
  // render_to says (a later one leaves it).
  void start_clock(std::uint64_t originUs);
  void attach(Mixer::Output* output);
  const Clock* clock() const { return clock_; }

 private:
  // Mixing runs in blocks of this many frames: the size of the accumulators.
  static constexpr std::size_t kBlockFrames = 1024;
  // Fades of sounds that stopped or went, sounding at once at most.
  static constexpr std::size_t kMaxTails = 512;

  class HostLock;
  struct Tail {
    std::shared_ptr<const Samples> keep;
    Playhead head;
    std::size_t from = 0;  // the frame of the current block it starts at
  };

  void post(Voice* voice, Event event);
  template <typename Change>
  void change(Voice* voice, Event::Kind kind, Change apply);
  std::uint64_t stamp_locked() const;
  // One pass over `frames` frames: `place` gives a change's frame in the pass
  // from its time and the pass's, and `deliver` takes each mixed block.
  void run_pass(std::size_t frames, FunctionRef<std::uint64_t(std::uint64_t, std::uint64_t)> place,
                FunctionRef<void(const std::int16_t*, std::size_t)> deliver);
  std::size_t take_locked();
  void mark_reads_locked(std::size_t count);
  void write_back_locked();
  void link(Voice* voice);
  void unlink(Voice* voice);
  void run_voice(Voice& voice, std::size_t blockStart, std::size_t blockEnd);
  void finish_voice(Voice& voice);
  void mix_span(Voice& voice, std::size_t offset, std::size_t count);
  void apply(Voice& voice, Event& event, std::size_t offset);
  void tune(VoiceRender& render) const;
  void aim(VoiceRender& render, bool glide) const;
  void start_tail(const VoiceRender& render, std::size_t offset);
  void mix_tails(std::size_t frames);
  bool mix_head(Playhead& head, std::size_t offset, std::size_t count);

  const Resampler resampler_;
  const Clock* const clock_;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Voice>> voices_;
  std::vector<Event> pending_;
  WAVEFORMATEX mixFormat_{};
  bool formatHeld_ = false;  // a buffer has played: the output's format is fixed
  std::size_t devices_ = 0;
  std::function<void(const WAVEFORMATEX&)> formatListener_;
  std::uint64_t pass_ = 1;
  std::uint64_t lastUs_ = 0;  // the time render_to was last told
  // Handed back by the render side, freed by the host's next call.
  bool returned_ = false;
  std::vector<Event> returnedEvents_;
  std::vector<std::shared_ptr<const Samples>> returnedDead_;

  // Render side only; one render at a time.
  std::mutex renderMutex_;
  std::vector<Event> taken_;
  std::size_t takenCount_ = 0;
  std::vector<std::shared_ptr<const Samples>> dead_;
  Voice* first_ = nullptr;
  std::vector<Tail> tails_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::vector<std::int16_t> block_;
  DWORD renderRate_ = 0;
  WORD renderChannels_ = 0;
  Mixer::Output* output_ = nullptr;
  bool dry_ = false;  // this pass is heard by no one
  bool clockStarted_ = false;
  bool originSet_ = false;
  std::uint64_t originUs_ = 0;
  std::uint64_t framesSinceOrigin_ = 0;
  std::uint64_t lastRenderUs_ = 0;
  DWORD clockRate_ = 0;
};

}  // namespace platform::mixer
