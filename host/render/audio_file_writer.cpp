/*
 * Scales and clips float frames and writes them as a sound file by one of two paths. Most output
 * goes through libsndfile, while a WAV to standard output gets a header and samples made here,
 * because its length is stated before the first sample. The calls run open, then write as often as
 * needed, stop_early if the rendering is cut short, then close, which alone puts a named file in
 * its place. Both paths share the frame limit, the frame count and the first error, which makes
 * later writes fail.
 */
#include "render/audio_file_writer.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace render {
namespace {

// Fixed at 16-bit samples; frame_limit uses it for the other formats with 32-bit sizes too.
constexpr unsigned kBytesPerSample = 2;
constexpr std::size_t kWaveHeaderBytes = 44;
// Room for every header field a 32-bit format writes before its samples.
constexpr std::uint64_t kHeaderAllowance = 4096;
// The largest value a 32-bit size field can hold.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void put_u16le(std::vector<unsigned char>& out, std::uint32_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

// Low half first: 0x12345678 becomes the bytes 78 56 34 12.
void put_u32le(std::vector<unsigned char>& out, std::uint32_t value) {
  put_u16le(out, value & 0xFFFFu);
  put_u16le(out, value >> 16);
}

// The 44 bytes before the samples of a 16-bit PCM WAV file of `frames` frames.
std::vector<unsigned char> wave_header(unsigned channels, unsigned rateHz, std::uint64_t frames) {
  // For 100 stereo frames this is 100 * 2 * 2 = 400 bytes. The first size field then holds 436,
  // the 36 header bytes that follow it plus the data. The caller must keep frames within the
  // format's limit, or the casts to 32 bits would cut the sizes.
  const std::uint64_t dataBytes = frames * channels * kBytesPerSample;
  std::vector<unsigned char> header = {'R', 'I', 'F', 'F'};
  put_u32le(header, static_cast<std::uint32_t>(36 + dataBytes));
  for (const char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) {
    header.push_back(static_cast<unsigned char>(c));
  }
  put_u32le(header, 16);
  put_u16le(header, 1);
  put_u16le(header, channels);
  put_u32le(header, rateHz);
  put_u32le(header, rateHz * channels * kBytesPerSample);
  put_u16le(header, channels * kBytesPerSample);
  put_u16le(header, kBytesPerSample * 8);
  for (const char c : {'d', 'a', 't', 'a'}) header.push_back(static_cast<unsigned char>(c));
  put_u32le(header, static_cast<std::uint32_t>(dataBytes));
  return header;
}

using Descriptor = AudioFileWriter::Descriptor;

Descriptor& descriptor_of(void* data) { return *static_cast<Descriptor*>(data); }

// Counts from the base, so bytes that were on the descriptor before the sound file began are not
// part of its length.
sf_count_t file_length(void* data) {
  const Descriptor& descriptor = descriptor_of(data);
  struct stat status {};
  if (::fstat(descriptor.fd, &status) != 0) return -1;
  return std::max<sf_count_t>(0, status.st_size - descriptor.base);
}

// The library sees positions that start at 0 where the sound file starts. With a base of 100, a
// seek to 44 goes to 144 on the descriptor and 44 is returned. Only SEEK_SET needs the base added,
// as the other two are relative to places the system already knows.
sf_count_t file_seek(sf_count_t offset, int whence, void* data) {
  const Descriptor& descriptor = descriptor_of(data);
  const off_t at =
      ::lseek(descriptor.fd, whence == SEEK_SET ? offset + descriptor.base : offset, whence);
  return at < 0 ? -1 : at - descriptor.base;
}

sf_count_t file_tell(void* data) { return file_seek(0, SEEK_CUR, data); }

// Repeats after short reads and interrupted calls; a count below the one asked for means the end
// of the file or an error.
sf_count_t file_read(void* bytes, sf_count_t count, void* data) {
  const Descriptor& descriptor = descriptor_of(data);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::read(descriptor.fd, static_cast<char*>(bytes) + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// A single write may take only part of the bytes, so the loop goes on from where it stopped. The
// first error is kept in the descriptor, where reason() finds it even if the library reports
// something vaguer. A write that takes nothing without an error is recorded as a full device.
sf_count_t file_write(const void* bytes, sf_count_t count, void* data) {
  Descriptor& descriptor = descriptor_of(data);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor.fd, static_cast<const char*>(bytes) + done,
                                static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (descriptor.error == 0) descriptor.error = put < 0 ? errno : ENOSPC;
      break;
    }
    done += put;
  }
  return done;
}

// The order is fixed by the library's struct: length, seek, read, write, tell.
SF_VIRTUAL_IO kFileCalls = {file_length, file_seek, file_read, file_write, file_tell};

// False for a pipe, where lseek fails.
bool seekable(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

}  // namespace

// Keeps the library's types out of the header. It has no destructor that closes the handle, so
// sf_close must be called before this is released.
struct AudioFileWriter::Sndfile {
  SNDFILE* file = nullptr;
};

const std::vector<AudioFormat>& audio_formats() {
  // The two flags are countsIn32Bits and streams. WAV is marked as not streaming although it can
  // go to standard output, because it does so by the path with its own header and not through the
  // library.
  static const std::vector<AudioFormat> formats = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, false},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, true},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, true},
      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true, false},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, true, true},
      {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false, false},
  };
  return formats;
}

std::string audio_format_names() {
  std::string names;
  for (const AudioFormat& format : audio_formats()) {
    names += (names.empty() ? "" : ", ") + format.name;
  }
  return names;
}

// The wanted name wins over the extension. "Take.WAVE" gives "wave" and then "wav"; these aliases
// apply to extensions only, not to a wanted name. On failure the reason is written through error,
// which must not be null.
std::optional<AudioFormat> choose_format(const std::string& path, const std::string& wanted,
                                         std::string* error) {
  std::string name = lowered(wanted);
  if (name.empty()) {
    if (path == "-") {
      name = "wav";
    } else {
      name = lowered(std::filesystem::path(path).extension().string());
      if (!name.empty()) name.erase(0, 1);
      if (name == "wave") name = "wav";
      if (name == "aif") name = "aiff";
      if (name == "oga") name = "ogg";
      // Tested after the dot is removed, so a path ending in a bare dot is refused like one with
      // no extension.
      if (name.empty()) {
        *error = "'" + path + "' has no extension to tell its format (" + audio_format_names() +
                 "); name one with --format";
        return std::nullopt;
      }
    }
  }
  for (const AudioFormat& format : audio_formats()) {
    if (format.name == name) return format;
  }
  *error = "no sound file format '" + name + "' (" + audio_format_names() + ")";
  return std::nullopt;
}

// AIFF and CAF are refused, with a list built from the same condition: "wav, flac, ogg, au can".
std::string standard_output_problem(const AudioFormat& format) {
  if (format.streams || format.name == "wav") return {};
  std::string can;
  for (const AudioFormat& other : audio_formats()) {
    if (other.streams || other.name == "wav") can += (can.empty() ? "" : ", ") + other.name;
  }
  return "the " + format.name +
         " format cannot go to standard output: its header is written last (" + can + " can)";
}

std::uint64_t frame_limit(const AudioFormat& format, unsigned channels) {
  if (!format.countsIn32Bits) return UINT64_MAX;
  // For stereo this is 4294963199 / 4, rounded down to 1073740799 frames. channels must not be 0.
  return (kMax32 - kHeaderAllowance) / (std::uint64_t{channels} * kBytesPerSample);
}

// -20 dB gives 0.1 and 0 dB gives 1.
double decibels_to_gain(double decibels) { return std::pow(10.0, decibels / 20.0); }

// The gain must be above 0 for a finite result; 0 gives minus infinity.
double gain_to_decibels(double gain) { return 20.0 * std::log10(gain); }

AudioFileWriter::AudioFileWriter() = default;

AudioFileWriter::~AudioFileWriter() {
  // A file never closed is no finished file: it goes.
  if (file_ != nullptr) sf_close(file_->file);
  // Released only after sf_close, which may still write through the descriptor, and before the
  // output file is abandoned.
  file_.reset();
  output_.abandon();
}

// An error caught by our own write call comes first, since it is the system's exact reason.
// Otherwise errno is used for a system error, which is why callers set it to 0 before calling the
// library.
std::string AudioFileWriter::reason(int libraryError) const {
  if (descriptor_.error != 0) return std::strerror(descriptor_.error);
  switch (libraryError) {
    case SF_ERR_SYSTEM:
      return errno != 0 ? std::strerror(errno) : "the system refused it";
    case SF_ERR_UNSUPPORTED_ENCODING:
      return "the format holds no sound of " + std::to_string(channels_) + " channels at " +
             std::to_string(rateHz_) + " Hz";
    default:
      // The library's other numbers are its own, and some it has no text for.
      return "the sound file library refused it";
  }
}

void AudioFileWriter::fail(const std::string& what) {
  // Only the first failure is kept; later ones tend to follow from it and would hide the cause.
  if (!error_.empty()) return;
  error_ = path_ == "-" ? "cannot write to standard output: " + what
                        : "cannot write '" + path_ + "': " + what;
}

bool AudioFileWriter::open(const std::string& path, const AudioFormat& format, unsigned channels,
                           unsigned sampleRateHz, double gain,
                           std::optional<std::uint64_t> totalFrames, std::string* error) {
  // Stored before anything can fail, because fail() and reason() build their messages from these
  // fields.
  path_ = path;
  channels_ = channels;
  rateHz_ = sampleRateHz;
  gain_ = gain;
  limit_ = frame_limit(format, channels);
  if (path == "-" && !format.streams) {
    if (std::string problem = standard_output_problem(format); !problem.empty()) {
      *error = problem;
      return false;
    }
    // Our own header, whose sizes are known before the first sample.
    if (!totalFrames) {
      *error = "a wav file to standard output needs its length first";
      return false;
    }
    return open_stream_wav(channels, sampleRateHz, *totalFrames, error);
  }
  if (path == "-") {
    // Text still in stdio's buffer has to go out first, or it would land inside the sound file and
    // the base would be taken too early. On a pipe lseek gives -1 and the base becomes 0.
    std::fflush(stdout);
    descriptor_.fd = STDOUT_FILENO;
    descriptor_.base = std::max<off_t>(0, ::lseek(STDOUT_FILENO, 0, SEEK_CUR));
  } else {
    if (!output_.open(path, error)) return false;
    descriptor_.fd = output_.descriptor();
  }
  if (!open_sndfile(format, channels, sampleRateHz, error)) {
    output_.abandon();
    return false;
  }
  return true;
}

bool AudioFileWriter::open_sndfile(const AudioFormat& format, unsigned channels,
                                   unsigned sampleRateHz, std::string* error) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRateHz);
  info.channels = static_cast<int>(channels);
  info.format = format.sndfileFormat;
  auto file = std::make_unique<Sndfile>();
  errno = 0;
  // A pipe cannot seek: the library then writes only what streams, as it does
  // for a descriptor of its own, and the last error on it tells a failure.
  file->file = seekable(descriptor_.fd)
                   ? sf_open_virtual(&kFileCalls, SFM_WRITE, &info, &descriptor_)
                   : sf_open_fd(descriptor_.fd, SFM_WRITE, &info, SF_FALSE);
  if (file->file == nullptr) {
    fail(reason(sf_error(nullptr)));
    *error = error_;
    return false;
  }
  file_ = std::move(file);
  return true;
}

bool AudioFileWriter::open_stream_wav(unsigned channels, unsigned sampleRateHz,
                                      std::uint64_t totalFrames, std::string* error) {
  // The header states this length, so write() must not go past it.
  limit_ = std::min(limit_, totalFrames);
  std::fflush(stdout);
  // Standard output that is a file of its own can have its header set right
  // again when the rendering stops short.
  struct stat status {};
  const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  // Only a regular file not opened for appending qualifies, because on Linux a pwrite to an
  // appending descriptor goes to the end whatever offset it is given. Otherwise streamStart_ stays
  // -1 and the header is never rewritten.
  if (at >= 0 && ::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
      (flags & O_APPEND) == 0) {
    streamStart_ = at;
  }
  const std::vector<unsigned char> header = wave_header(channels, sampleRateHz, limit_);
  stream_ = stdout;
  if (std::fwrite(header.data(), 1, header.size(), stream_) != header.size()) {
    fail(std::strerror(errno));
    *error = error_;
    stream_ = nullptr;
    return false;
  }
  return true;
}

bool AudioFileWriter::write(const float* interleaved, std::size_t frames) {
  if (file_ == nullptr && stream_ == nullptr) return false;
  if (!error_.empty()) return false;
  // With a limit of 1000 and 900 frames written, a block of 256 is cut to 100. Those are still
  // written, and the call then returns false without setting an error, so cut_at_limit() is what
  // tells the two cases apart.
  if (frames > limit_ - framesWritten_) {
    frames = static_cast<std::size_t>(limit_ - framesWritten_);
    cutAtLimit_ = true;
  }
  if (frames == 0) return !cutAtLimit_;
  scaled_.resize(frames * channels_);
  for (std::size_t i = 0; i < scaled_.size(); ++i) {
    const float sample = static_cast<float>(interleaved[i] * gain_);
    // Counts single channel values, so one stereo frame can add 2. A value of exactly 1 or -1 is
    // not counted.
    if (std::fabs(sample) > 1.0f) ++clipped_;
    scaled_[i] = std::clamp(sample, -1.0f, 1.0f);
  }
  if (stream_ != nullptr) {
    if (!write_stream_wav(scaled_.data(), frames)) return false;
  } else {
    const auto wanted = static_cast<sf_count_t>(frames);
    errno = 0;
    const sf_count_t written = sf_writef_float(file_->file, scaled_.data(), wanted);
    const int libraryError = sf_error(file_->file);
    // All three are checked, since a full count alone does not show that the bytes reached the
    // descriptor.
    if (written != wanted || descriptor_.error != 0 || libraryError != SF_ERR_NO_ERROR) {
      fail(reason(libraryError));
      return false;
    }
  }
  framesWritten_ += frames;
  return !cutAtLimit_;
}

bool AudioFileWriter::write_stream_wav(const float* interleaved, std::size_t frames) {
  pcm_.clear();
  for (std::size_t i = 0; i < frames * channels_; ++i) {
    // Input is already clipped to -1..1, so the result stays within -32767..32767 and fits 16
    // bits.
    const auto sample = static_cast<std::int16_t>(std::lrint(interleaved[i] * 32767.0f));
    put_u16le(pcm_, static_cast<std::uint16_t>(sample));
  }
  if (std::fwrite(pcm_.data(), 1, pcm_.size(), stream_) != pcm_.size()) {
    fail(std::strerror(errno));
    return false;
  }
  return true;
}

void AudioFileWriter::finish_stream_wav() {
  if (!stoppedEarly_) {
    // The header promised this many frames; a render that came up short of
    // them still gives a stream as long as it says.
    const std::vector<float> silence(4096 * channels_, 0.0f);
    // Silence goes out in blocks of at most 4096 frames: with 9000 missing, the blocks are 4096,
    // 4096 and 808.
    while (error_.empty() && framesWritten_ < limit_) {
      const auto frames =
          static_cast<std::size_t>(std::min<std::uint64_t>(4096, limit_ - framesWritten_));
      if (!write_stream_wav(silence.data(), frames)) break;
      framesWritten_ += frames;
    }
  }
  // Must precede the pwrite below, or a first header still in the buffer would be flushed over the
  // corrected one.
  if (std::fflush(stream_) != 0) fail(std::strerror(errno));
  // True only after an early stop on a seekable file. The header is then written again with the
  // real frame count; on a pipe the first header stays.
  if (error_.empty() && framesWritten_ < limit_ && streamStart_ >= 0) {
    const std::vector<unsigned char> header = wave_header(channels_, rateHz_, framesWritten_);
    if (::pwrite(STDOUT_FILENO, header.data(), header.size(), streamStart_) !=
        static_cast<ssize_t>(kWaveHeaderBytes)) {
      fail(std::strerror(errno));
    }
  }
  stream_ = nullptr;
}

bool AudioFileWriter::close(std::string* error) {
  if (stream_ != nullptr) finish_stream_wav();
  if (file_ != nullptr) {
    errno = 0;
    // Closing lets the library write what it still holds, so it can fail and has to come before
    // the commit.
    const int closed = sf_close(file_->file);
    file_.reset();
    if (closed != 0 || descriptor_.error != 0) fail(reason(closed));
  }
  if (path_ != "-") {
    // The commit happens only when no step before it failed; a failed commit becomes the error and
    // leads to abandoning the file as well.
    if (std::string committed; error_.empty() && !output_.commit(&committed)) {
      error_ = committed;
    }
    if (!error_.empty()) output_.abandon();
  }
  if (error_.empty()) return true;
  *error = error_;
  return false;
}

}  // namespace render
