#include "render/audio_file_writer.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace render {
namespace {

constexpr unsigned kBytesPerSample = 2;
// Room for every header field a 32-bit format writes before its samples.
constexpr std::uint64_t kHeaderAllowance = 4096;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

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

void put_u32le(std::vector<unsigned char>& out, std::uint32_t value) {
  put_u16le(out, value & 0xFFFFu);
  put_u16le(out, value >> 16);
}

}  // namespace

struct AudioFileWriter::Sndfile {
  SNDFILE* file = nullptr;
};

const std::vector<AudioFormat>& audio_formats() {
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

std::uint64_t frame_limit(const AudioFormat& format, unsigned channels) {
  if (!format.countsIn32Bits) return UINT64_MAX;
  return (kMax32 - kHeaderAllowance) / (std::uint64_t{channels} * kBytesPerSample);
}

double decibels_to_gain(double decibels) { return std::pow(10.0, decibels / 20.0); }

double gain_to_decibels(double gain) { return 20.0 * std::log10(gain); }

AudioFileWriter::AudioFileWriter() = default;

AudioFileWriter::~AudioFileWriter() {
  std::string ignored;
  close(&ignored);
}

bool AudioFileWriter::open(const std::string& path, const AudioFormat& format, unsigned channels,
                           unsigned sampleRateHz, double gain,
                           std::optional<std::uint64_t> totalFrames, std::string* error) {
  path_ = path;
  channels_ = channels;
  gain_ = gain;
  limit_ = frame_limit(format, channels);
  if (path == "-" && !format.streams) {
    // Our own header, whose sizes are known before the first sample.
    if (format.name != "wav" || !totalFrames) {
      *error = "a " + format.name + " file cannot be written to standard output";
      return false;
    }
    limit_ = std::min(limit_, *totalFrames);
    const std::uint64_t dataBytes = limit_ * channels * kBytesPerSample;
    std::vector<unsigned char> header = {'R', 'I', 'F', 'F'};
    put_u32le(header, static_cast<std::uint32_t>(36 + dataBytes));
    for (const char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) {
      header.push_back(static_cast<unsigned char>(c));
    }
    put_u32le(header, 16);
    put_u16le(header, 1);
    put_u16le(header, channels);
    put_u32le(header, sampleRateHz);
    put_u32le(header, sampleRateHz * channels * kBytesPerSample);
    put_u16le(header, channels * kBytesPerSample);
    put_u16le(header, kBytesPerSample * 8);
    for (const char c : {'d', 'a', 't', 'a'}) header.push_back(static_cast<unsigned char>(c));
    put_u32le(header, static_cast<std::uint32_t>(dataBytes));
    stream_ = stdout;
    if (std::fwrite(header.data(), 1, header.size(), stream_) != header.size()) {
      *error = "cannot write to standard output";
      stream_ = nullptr;
      return false;
    }
    return true;
  }

  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRateHz);
  info.channels = static_cast<int>(channels);
  info.format = format.sndfileFormat;
  auto file = std::make_unique<Sndfile>();
  if (path == "-") {
    std::fflush(stdout);
    file->file = sf_open_fd(1, SFM_WRITE, &info, 0);
  } else {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    file->file = sf_open(path.c_str(), SFM_WRITE, &info);
  }
  if (file->file == nullptr) {
    *error = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  file_ = std::move(file);
  return true;
}

bool AudioFileWriter::write(const float* interleaved, std::size_t frames) {
  if (file_ == nullptr && stream_ == nullptr) return false;
  if (frames > limit_ - framesWritten_) {
    frames = static_cast<std::size_t>(limit_ - framesWritten_);
    cutAtLimit_ = true;
  }
  if (frames == 0) return !cutAtLimit_;
  scaled_.resize(frames * channels_);
  for (std::size_t i = 0; i < scaled_.size(); ++i) {
    const float sample = static_cast<float>(interleaved[i] * gain_);
    if (std::fabs(sample) > 1.0f) ++clipped_;
    scaled_[i] = std::clamp(sample, -1.0f, 1.0f);
  }
  if (stream_ != nullptr) {
    if (!write_stream_wav(scaled_.data(), frames)) return false;
  } else {
    const auto wanted = static_cast<sf_count_t>(frames);
    if (sf_writef_float(file_->file, scaled_.data(), wanted) != wanted) {
      if (error_.empty()) error_ = "writing '" + path_ + "' failed: " + sf_strerror(file_->file);
      return false;
    }
  }
  framesWritten_ += frames;
  return !cutAtLimit_;
}

bool AudioFileWriter::write_stream_wav(const float* interleaved, std::size_t frames) {
  pcm_.clear();
  for (std::size_t i = 0; i < frames * channels_; ++i) {
    const auto sample = static_cast<std::int16_t>(std::lrint(interleaved[i] * 32767.0f));
    put_u16le(pcm_, static_cast<std::uint16_t>(sample));
  }
  if (std::fwrite(pcm_.data(), 1, pcm_.size(), stream_) != pcm_.size()) {
    if (error_.empty()) error_ = "cannot write to standard output";
    return false;
  }
  return true;
}

bool AudioFileWriter::close(std::string* error) {
  if (stream_ != nullptr) {
    // The header promised this many frames; a render that stopped short
    // still gives a file as long as it says.
    const std::vector<float> silence(4096 * channels_, 0.0f);
    while (error_.empty() && framesWritten_ < limit_) {
      const auto frames =
          static_cast<std::size_t>(std::min<std::uint64_t>(4096, limit_ - framesWritten_));
      if (!write_stream_wav(silence.data(), frames)) break;
      framesWritten_ += frames;
    }
    if (std::fflush(stream_) != 0 && error_.empty()) error_ = "cannot write to standard output";
    stream_ = nullptr;
  }
  if (file_ != nullptr) {
    if (sf_close(file_->file) != 0 && error_.empty()) error_ = "closing '" + path_ + "' failed";
    file_.reset();
    if (!error_.empty() && path_ != "-") {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  if (error_.empty()) return true;
  *error = error_;
  return false;
}

}  // namespace render
