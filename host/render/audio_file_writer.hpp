#pragma once
// A rendering written as a sound file in the format its name's extension
// says (or the one asked for): WAV, FLAC, Ogg Vorbis, AIFF, AU or CAF, 16-bit
// where the format has a bit depth. "-" writes to standard output. Samples
// are scaled by a gain and clipped to full scale.
//
// A format whose header holds 32-bit sizes (WAV, AIFF, AU) takes no more
// frames than the header can count; write() then refuses the rest.
//
// Every byte goes through our own file calls, so a failed write is known with
// the system's reason ("No space left on device") whatever the sound file
// library makes of it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/frame_sink.hpp"
#include "render/output_file.hpp"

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

// Why the format cannot go to standard output; empty when it can. WAV can,
// with its length told beforehand.
std::string standard_output_problem(const AudioFormat& format);

// The most frames a file of this format can hold; for a 32-bit count the
// largest that keeps every size field of the header in range.
std::uint64_t frame_limit(const AudioFormat& format, unsigned channels);

class AudioFileWriter final : public FrameSink {
 public:
  AudioFileWriter();
  ~AudioFileWriter() override;
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // Opens the file (as OutputFile does, folders and all). A format that
  // cannot stream needs its length beforehand to go to standard output:
  // `totalFrames`.
  bool open(const std::string& path, const AudioFormat& format, unsigned channels,
            unsigned sampleRateHz, double gain, std::optional<std::uint64_t> totalFrames,
            std::string* error);
  bool write(const float* interleaved, std::size_t frames) override;
  // A rendering stopped short on purpose: close() then finishes the file as
  // far as it got, instead of making standard output as long as its header
  // promised.
  void stop_early() { stoppedEarly_ = true; }
  // Finishes the file and puts it in its place. False with *error when any
  // write or the close failed; whatever was made is then removed.
  bool close(std::string* error);

  std::uint64_t frames_written() const { return framesWritten_; }
  // True when frames were refused for the format's size limit.
  bool cut_at_limit() const { return cutAtLimit_; }
  // Frames clipped at full scale after the gain.
  std::uint64_t clipped_samples() const { return clipped_; }
  void set_frame_limit(std::uint64_t frames) { limit_ = frames; }

  // The descriptor the sound file library writes through, and the first
  // error of a call on it.
  struct Descriptor {
    int fd = -1;
    std::int64_t base = 0;  // where the file begins on it
    int error = 0;
  };

 private:
  struct Sndfile;
  bool open_sndfile(const AudioFormat& format, unsigned channels, unsigned sampleRateHz,
                    std::string* error);
  bool open_stream_wav(unsigned channels, unsigned sampleRateHz, std::uint64_t totalFrames,
                       std::string* error);
  bool write_stream_wav(const float* interleaved, std::size_t frames);
  void finish_stream_wav();
  std::string reason(int libraryError) const;
  void fail(const std::string& what);

  std::unique_ptr<Sndfile> file_;
  OutputFile output_;
  Descriptor descriptor_;
  std::FILE* stream_ = nullptr;    // our own WAV on standard output
  std::int64_t streamStart_ = -1;  // where it began, when standard output can seek
  std::string path_;
  std::string error_;
  unsigned channels_ = 0;
  unsigned rateHz_ = 0;
  double gain_ = 1.0;
  std::uint64_t limit_ = 0;
  std::uint64_t framesWritten_ = 0;
  std::uint64_t clipped_ = 0;
  bool cutAtLimit_ = false;
  bool stoppedEarly_ = false;
  std::vector<float> scaled_;
  std::vector<unsigned char> pcm_;
};

// 20·log10 and back, for gains and peaks given in decibels.
double decibels_to_gain(double decibels);
double gain_to_decibels(double gain);

}  // namespace render
