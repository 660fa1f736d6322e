/*
 * Writes 16-bit PCM to one path and follows changes of format. write opens the file on its first
 * call and opens it again when the channel count or rate differs. The frame count and rate of the
 * current file carry the elapsed time across such a reopening.
 */
#include <memory>
#include <vector>

#include "audio_out/wav_writer.hpp"
#include "mixer/outputs.hpp"

namespace platform::mixer {

WavFile::WavFile(std::string path) : path_(std::move(path)) {}

WavFile::~WavFile() { close(); }

bool WavFile::open(const WAVEFORMATEX& format) {
  close();
  auto file =
      std::make_unique<audio_out::WavWriter>(path_, format.nChannels, format.nSamplesPerSec, "");
  if (!file->ok()) {
    error_ = file->error();
    return false;
  }
  file_ = std::move(file);
  channels_ = format.nChannels;
  rate_ = format.nSamplesPerSec;
  framesWritten_ = 0;
  error_.clear();
  return true;
}

void WavFile::write(const std::int16_t* frames, std::size_t count, const WAVEFORMATEX& format) {
  // After a failed open the error text makes later writes drop their frames until an explicit open
  // succeeds.
  if (file_ == nullptr && !error_.empty()) return;
  if (file_ == nullptr || format.nChannels != channels_ || format.nSamplesPerSec != rate_) {
    // Taken before open, which resets both inputs. 22050 frames at 22050 Hz become 44100 frames of
    // silence at 44100 Hz.
    const std::uint64_t silence = rate_ == 0 ? 0 : framesWritten_ * format.nSamplesPerSec / rate_;
    if (!open(format)) return;
    const std::vector<std::int16_t> zeros(4096 * channels_, 0);
    for (std::uint64_t left = silence; left > 0;) {
      const std::uint64_t chunk = left < 4096 ? left : 4096;
      file_->write(zeros.data(), static_cast<std::size_t>(chunk));
      left -= chunk;
      framesWritten_ += chunk;
    }
  }
  file_->write(frames, count);
  framesWritten_ += count;
}

bool WavFile::full() const { return file_ != nullptr && file_->full(); }

void WavFile::close() { file_.reset(); }

}  // namespace platform::mixer
