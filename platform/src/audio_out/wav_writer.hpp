#pragma once
// A 16-bit PCM WAV file written block by block, for the synth and the mixer
// alike. The header's sizes are filled in when the file is closed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::audio_out {

class WavWriter {
 public:
  // Makes the file's folder when it is missing. Check ok() afterwards. Every
  // message begins with messagePrefix, which says whose file it is ("synth: ").
  WavWriter(std::string path, unsigned channels, unsigned sampleRateHz, std::string messagePrefix);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // The first failure is the one kept: the later ones follow from it.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  void write(const std::int16_t* interleaved, std::size_t frames);
  // False with error() set when any write or the close failed.
  bool close();

 private:
  std::string path_;
  std::string prefix_;
  std::string error_;
  void* file_ = nullptr;  // SNDFILE*
};

}  // namespace platform::audio_out
