#pragma once
// A 16-bit stereo PCM WAV file written block by block. The header's sizes are
// filled in when the file is closed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::synth {

class WavWriter {
 public:
  // Makes the file's folder when it is missing. Check ok() afterwards.
  WavWriter(const std::string& path, unsigned sampleRateHz);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  void write(const std::int16_t* interleaved, std::size_t frames);
  // False with error() set when any write or the close failed.
  bool close();

 private:
  std::string path_;
  std::string error_;
  void* file_ = nullptr;  // SNDFILE*
};

}  // namespace platform::synth
