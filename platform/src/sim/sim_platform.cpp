/*
 * Ties simulated time, kernel, MIDI output and sound into one platform around a single fault plan.
 * The services methods bundle these parts for the code that runs on them, while the other methods
 * steer virtual time, plan faults or read back what the parts recorded. Most pass straight to one
 * part; contract_violations joins the reports of three.
 */
#include "platform/sim_platform.hpp"

#include "sim/recording_midi_out.hpp"
#include "sim/sim_kernel.hpp"
#include "sim/sim_sound.hpp"
#include "sim/sim_time.hpp"

namespace platform::sim {

// Members are built in declaration order and destroyed in reverse, so faults stands before the
// parts that refer to it, and time before the kernel, MIDI output and sound that run on it.
struct SimPlatform::Impl {
  explicit Impl(std::uint64_t startMs)
      : time(startMs, faults), kernel(time, faults), midi(time), sound(time, faults) {
    midi.set_faults(&faults);
  }

  FaultPlan faults;
  SimTime time;
  SimKernel kernel;
  RecordingMidiOut midi;
  SimSound sound;
  // Rebuilt at every request, so that the reference handed out stays valid
  // until the next one.
  std::vector<std::string> violations;
};

SimPlatform::SimPlatform() : SimPlatform(0) {}
SimPlatform::SimPlatform(std::uint64_t startMs) : impl_(std::make_unique<Impl>(startMs)) {}
// Defined here because unique_ptr can only delete Impl where the type is complete.
SimPlatform::~SimPlatform() = default;

Services SimPlatform::services() {
  return Services{impl_->midi, impl_->time, impl_->kernel, impl_->sound};
}

// A null argument selects the simulated part. The logs and reports below still read the simulated
// parts, so calls that a replacement does not pass on are missing from them.
Services SimPlatform::services_with(MidiOut* midi, DirectSound* sound) {
  return Services{midi ? *midi : impl_->midi, impl_->time, impl_->kernel,
                  sound ? *sound : impl_->sound};
}

MidiOut& SimPlatform::midi() { return impl_->midi; }
MultimediaTimer& SimPlatform::timer() { return impl_->time; }
Kernel& SimPlatform::kernel() { return impl_->kernel; }
DirectSound& SimPlatform::sound() { return impl_->sound; }
const Clock& SimPlatform::clock() const { return impl_->time; }

std::uint64_t SimPlatform::now_ms() const { return impl_->time.now_ms(); }
void SimPlatform::advance(std::uint64_t ms) { impl_->time.advance(ms); }
bool SimPlatform::run_next_timer() { return impl_->time.run_next_timer(); }
std::size_t SimPlatform::pending_timers() const { return impl_->time.pending_timers(); }
void SimPlatform::add_follower(TimeFollower* follower) { impl_->time.add_follower(follower); }
void SimPlatform::remove_follower(TimeFollower* follower) { impl_->time.remove_follower(follower); }
int SimPlatform::active_periods() const { return impl_->time.active_periods(); }

const std::vector<MidiRecord>& SimPlatform::midi_log() const { return impl_->midi.log(); }
void SimPlatform::clear_midi_log() { impl_->midi.clear(); }
void SimPlatform::stream_midi_log(std::function<void(const MidiRecord&)> consumer) {
  impl_->midi.stream_to(std::move(consumer));
}
std::size_t SimPlatform::open_midi_handles() const { return impl_->midi.open_handles(); }

// Reports are grouped as MIDI, kernel, then sound, not in the order they happened. Kernel and
// sound return copies, so moving their strings out leaves their own lists intact and a repeated
// call reports the same entries again.
const std::vector<std::string>& SimPlatform::contract_violations() const {
  auto& all = impl_->violations;
  all = impl_->midi.contract_violations();
  for (auto& text : impl_->kernel.contract_violations()) all.push_back(std::move(text));
  for (auto& text : impl_->sound.contract_violations()) all.push_back(std::move(text));
  return all;
}

std::size_t SimPlatform::live_global_blocks() const { return impl_->kernel.live_blocks(); }
std::size_t SimPlatform::locked_global_blocks() const { return impl_->kernel.locked_blocks(); }

// Released devices still count, so this number does not fall.
std::size_t SimPlatform::devices_created() const { return impl_->sound.devices_created(); }
HWND SimPlatform::cooperative_window() const { return impl_->sound.cooperative_window(); }
DWORD SimPlatform::cooperative_level() const { return impl_->sound.cooperative_level(); }
std::size_t SimPlatform::live_sound_buffers() const { return impl_->sound.live_buffers(); }
// Empty for a pointer the sound part never handed out; a released buffer can still be viewed,
// without its samples.
std::optional<SoundBufferView> SimPlatform::view(const IDirectSoundBuffer* buffer,
                                                 bool copyContents) const {
  return impl_->sound.view(buffer, copyContents);
}
// Shows the primary buffer made last, even once released, and is empty until there is one.
std::optional<SoundBufferView> SimPlatform::primary_view() const {
  return impl_->sound.primary_view();
}

FaultPlan& SimPlatform::faults() { return impl_->faults; }

}  // namespace platform::sim
