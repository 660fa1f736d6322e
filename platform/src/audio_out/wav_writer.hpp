#pragma once
// A 16-bit PCM WAV file written block by block, for the synth and the mixer
// alike. The header's sizes are filled in when the file is closed. A file
// takes no more frames than its 32-bit sizes can count, as the tools' own
// writer does: what comes after that is dropped, and said once on stderr.

#include <algorithm>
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
  // True once the file holds all the frames it can take.
  bool full() const { return framesWritten_ >= limit_; }
  // A smaller limit than the header's, for a test that cannot write 4 GiB.
  void set_frame_limit(std::uint64_t frames) { limit_ = std::min(limit_, frames); }
  // False with error() set when any write or the close failed.
  bool close();

 private:
  std::string path_;
  std::string prefix_;
  std::string error_;
  void* file_ = nullptr;  // SNDFILE*
  std::uint64_t limit_ = 0;
  std::uint64_t framesWritten_ = 0;
  bool cut_ = false;
};

}  // namespace platform::audio_out
