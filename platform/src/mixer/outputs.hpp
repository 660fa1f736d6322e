#pragma once
// Where the mix goes: a WAV file, an audio device, and a thread that lets real
// time pass for a file or for nothing.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mixer/mixer_sound.hpp"

namespace platform::audio_out {
class WavWriter;
}  // namespace platform::audio_out

namespace platform::mixer {

// A 16-bit PCM WAV file in the mix format, written as frames arrive. A change
// of format before anything has played starts the file again, with as much
// silence as had been written, so the file's time stays the clock's time.
class WavFile final : public Mixer::Output {
 public:
  explicit WavFile(std::string path);
  ~WavFile() override;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // False, with the reason in error, when the file cannot be made.
  bool open(const WAVEFORMATEX& format);
  void write(const std::int16_t* frames, std::size_t count, const WAVEFORMATEX& format) override;
  bool full() const override;
  void close();
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string error_;
  std::unique_ptr<audio_out::WavWriter> file_;
  WORD channels_ = 0;
  DWORD rate_ = 0;
  std::uint64_t framesWritten_ = 0;
};

// Lets real time pass for the mix when no audio device pulls it: every few
// milliseconds, the frames of the time since the start on the mixer's clock
// (a mixer paced in real time has one), to the sample.
class RealTimePacer {
 public:
  explicit RealTimePacer(Mixer& mixer);
  ~RealTimePacer();
  RealTimePacer(const RealTimePacer&) = delete;
  RealTimePacer& operator=(const RealTimePacer&) = delete;

 private:
  void run();

  Mixer& mixer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// An audio device through SDL, whose callback pulls the mix: the one named, or
// the default one. It is opened and closed on the host's side only.
class AudioDevice {
 public:
  AudioDevice(Mixer& mixer, std::string deviceName);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // False, with the reason in error, when there is no device to open.
  bool open(const WAVEFORMATEX& format);
  void close();
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  DWORD rate() const { return rate_; }

 private:
  static void callback(void* user, std::uint8_t* stream, int bytes);

  Mixer& mixer_;
  std::string wantedName_;
  std::string error_;
  std::string name_;
  std::uint32_t device_ = 0;
  bool sdlStarted_ = false;
  WORD channels_ = 0;
  DWORD rate_ = 0;
};

}  // namespace platform::mixer
