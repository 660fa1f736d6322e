#include <sndfile.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "mixer/outputs.hpp"

namespace platform::mixer {

WavFile::WavFile(std::string path) : path_(std::move(path)) {}

WavFile::~WavFile() { close(); }

bool WavFile::open(const WAVEFORMATEX& format) {
  close();
  const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  SF_INFO info{};
  info.samplerate = static_cast<int>(format.nSamplesPerSec);
  info.channels = format.nChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    error_ = "cannot write " + path_ + ": " + sf_strerror(nullptr);
    return false;
  }
  file_ = file;
  channels_ = format.nChannels;
  rate_ = format.nSamplesPerSec;
  framesWritten_ = 0;
  error_.clear();
  return true;
}

void WavFile::write(const std::int16_t* frames, std::size_t count, const WAVEFORMATEX& format) {
  if (file_ == nullptr && !error_.empty()) return;
  if (file_ == nullptr || format.nChannels != channels_ || format.nSamplesPerSec != rate_) {
    const std::uint64_t silence = rate_ == 0 ? 0 : framesWritten_ * format.nSamplesPerSec / rate_;
    if (!open(format)) return;
    const std::vector<std::int16_t> zeros(4096 * channels_, 0);
    for (std::uint64_t left = silence; left > 0;) {
      const std::uint64_t chunk = left < 4096 ? left : 4096;
      sf_writef_short(static_cast<SNDFILE*>(file_), zeros.data(), static_cast<sf_count_t>(chunk));
      left -= chunk;
      framesWritten_ += chunk;
    }
  }
  const auto wanted = static_cast<sf_count_t>(count);
  if (sf_writef_short(static_cast<SNDFILE*>(file_), frames, wanted) != wanted) {
    error_ = "writing " + path_ + " failed: " + sf_strerror(static_cast<SNDFILE*>(file_));
  }
  framesWritten_ += count;
}

void WavFile::close() {
  if (file_ == nullptr) return;
  sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
}

}  // namespace platform::mixer
