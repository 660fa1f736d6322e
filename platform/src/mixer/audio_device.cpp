#include "audio_out/sdl_output.hpp"
#include "mixer/engine.hpp"
#include "mixer/outputs.hpp"

namespace platform::mixer {

AudioDevice::AudioDevice(Mixer& mixer, std::string deviceName)
    : mixer_(mixer), wantedName_(std::move(deviceName)) {}

AudioDevice::~AudioDevice() {
  close();
  if (sdlStarted_) audio_out::stop_audio();
}

bool AudioDevice::open(const WAVEFORMATEX& format) {
  close();
  if (!sdlStarted_) {
    if (!audio_out::start_audio(&error_)) return false;
    sdlStarted_ = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format.nSamplesPerSec);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(format.nChannels);
  wanted.samples = 512;
  wanted.callback = &AudioDevice::callback;
  wanted.userdata = this;
  SDL_AudioSpec got{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  const SDL_AudioDeviceID device =
      audio_out::open_output(wantedName_, wanted, &got, &name_, &error_);
  if (device == 0) return false;
  device_ = device;
  channels_ = format.nChannels;
  rate_ = format.nSamplesPerSec;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioDevice::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void AudioDevice::callback(void* user, std::uint8_t* stream, int bytes) {
  auto* self = static_cast<AudioDevice*>(user);
  const auto frames = static_cast<std::size_t>(bytes) / (2u * self->channels_);
  // A change of format reaches the device only when the host reopens it;
  // until then the device gets silence rather than frames of another shape.
  self->mixer_.engine().render_as(reinterpret_cast<std::int16_t*>(stream), frames, self->channels_,
                                  self->rate_);
}

}  // namespace platform::mixer
