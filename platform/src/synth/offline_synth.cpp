#include <algorithm>

#include "audio_out/wav_writer.hpp"
#include "synth/synth_engine.hpp"
#include "synth/synth_midi_out.hpp"

namespace platform::synth {
namespace {

// Rendering goes through a fixed block so a long advance needs no large buffer.
constexpr std::size_t kBlockFrames = 4096;

}  // namespace

OfflineSynth::OfflineSynth(const Options& options)
    : SynthMidiOut(options.synth),
      block_(kBlockFrames * kOutputChannels),
      onFrames_(options.onFrames),
      keepSamples_(options.keepSamples),
      originMs_(options.originMs) {
  if (engine() == nullptr || options.wavPath.empty()) return;
  wav_ = std::make_unique<audio_out::WavWriter>(options.wavPath, kOutputChannels, sample_rate_hz(),
                                                "synth: ");
  if (!wav_->ok()) fail(wav_->error());
}

OfflineSynth::~OfflineSynth() = default;

bool OfflineSynth::heard() const {
  return onFrames_ || keepSamples_ || (wav_ != nullptr && wav_->ok() && !wav_->full());
}

void OfflineSynth::advance_to(std::uint64_t nowMs) {
  SynthEngine* synth = engine();
  if (synth == nullptr || nowMs <= originMs_) return;
  // From the origin each time, so that the rounding of one step is never
  // carried into the next.
  std::uint64_t target = (nowMs - originMs_) * sample_rate_hz() / 1000;
  while (framesRendered_ < target) {
    // Sound that goes nowhere is not made: its time passes all the same.
    if (!heard()) {
      framesRendered_ = target;
      break;
    }
    auto frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(target - framesRendered_, kBlockFrames));
    if (onFrames_) {
      floatBlock_.resize(kBlockFrames * kOutputChannels);
      synth->render_float(floatBlock_.data(), frames);
      onFrames_(floatBlock_.data(), frames);
      framesRendered_ += frames;
      continue;
    }
    synth->render(block_.data(), frames);
    if (wav_ != nullptr) wav_->write(block_.data(), frames);
    if (keepSamples_) {
      samples_.insert(samples_.end(), block_.begin(),
                      block_.begin() + static_cast<std::ptrdiff_t>(frames * kOutputChannels));
    }
    framesRendered_ += frames;
  }
}

void OfflineSynth::set_origin(std::uint64_t originMs) {
  if (framesRendered_ == 0) originMs_ = originMs;
}

bool OfflineSynth::finish(std::string* error) {
  if (wav_ == nullptr) return true;
  if (wav_->close()) return true;
  *error = wav_->error();
  return false;
}

// Nothing that is not heard can change what will be heard, so a synth that
// no one hears leaves its voices alone too.
void OfflineSynth::deliver_short(DWORD message) {
  if (heard()) engine()->apply_short(message);
}

void OfflineSynth::deliver_long(const std::uint8_t* bytes, std::size_t length) {
  if (heard()) engine()->apply_long(bytes, length);
}

void OfflineSynth::deliver_reset() {
  if (heard()) engine()->apply_reset();
}

}  // namespace platform::synth
