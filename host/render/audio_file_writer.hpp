#pragma once
// A rendering written as a sound file in the format its name's extension
// says (or the one asked for): WAV, FLAC, Ogg Vorbis, AIFF, AU or CAF, 16-bit
// where the format has a bit depth. "-" writes to standard output. Samples
// are scaled by a gain and clipped to full scale.
//
// A format whose header holds 32-bit sizes (WAV, AIFF, AU) takes no more
// frames than the header can count; write() then refuses the rest.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/frame_sink.hpp"

namespace render {

struct AudioFormat {
  std::string name;  // "wav", "flac", ...
  int sndfileFormat = 0;
  bool countsIn32Bits = false;
  bool streams = false;  // can be written to a pipe as it comes
};

// The formats by name, in the order the help lists them.
const std::vector<AudioFormat>& audio_formats();
// "wav, flac, ogg, aiff, au, caf".
std::string audio_format_names();

// The format `wanted` names, else the one the path's extension names; for "-"
// without a wanted format, WAV. Empty with *error when there is none.
std::optional<AudioFormat> choose_format(const std::string& path, const std::string& wanted,
                                         std::string* error);

// The most frames a file of this format can hold; for a 32-bit count the
// largest that keeps every size field of the header in range.
std::uint64_t frame_limit(const AudioFormat& format, unsigned channels);

class AudioFileWriter final : public FrameSink {
 public:
  AudioFileWriter();
  ~AudioFileWriter() override;
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Creates the file (and its folder). A format that cannot stream needs its
  // length beforehand to go to standard output: `totalFrames`.
  bool open(const std::string& path, const AudioFormat& format, unsigned channels,
            unsigned sampleRateHz, double gain, std::optional<std::uint64_t> totalFrames,
            std::string* error);
  bool write(const float* interleaved, std::size_t frames) override;
  // False with *error when any write or the close failed; the file is then
  // removed.
  bool close(std::string* error);

  std::uint64_t frames_written() const { return framesWritten_; }
  // True when frames were refused for the format's size limit.
  bool cut_at_limit() const { return cutAtLimit_; }
  // Frames clipped at full scale after the gain.
  std::uint64_t clipped_samples() const { return clipped_; }
  void set_frame_limit(std::uint64_t frames) { limit_ = frames; }

 private:
  struct Sndfile;
  bool write_stream_wav(const float* interleaved, std::size_t frames);

  std::unique_ptr<Sndfile> file_;
  std::FILE* stream_ = nullptr;  // our own WAV on standard output
  std::string path_;
  std::string error_;
  unsigned channels_ = 0;
  double gain_ = 1.0;
  std::uint64_t limit_ = 0;
  std::uint64_t framesWritten_ = 0;
  std::uint64_t clipped_ = 0;
  bool cutAtLimit_ = false;
  std::vector<float> scaled_;
  std::vector<unsigned char> pcm_;
};

// 20·log10 and back, for gains and peaks given in decibels.
double decibels_to_gain(double decibels);
double gain_to_decibels(double gain);

}  // namespace render
