/*
 * Writes interleaved 16-bit samples to a WAV file through libsndfile. The constructor opens the
 * file, write appends blocks up to a frame limit, and close ends it, called by the destructor if
 * nobody did before. A failed open, write or close leaves its text in error_, and a null file_
 * turns later writes into nothing.
 */
#include "audio_out/wav_writer.hpp"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform::audio_out {
namespace {

// The RIFF and data sizes are 32-bit; the header's own bytes are left room.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFull - 4096;
constexpr std::uint64_t kBytesPerSample = 2;

// The system's reason when there is one. The library's own texts are not its
// user's words, and for some of its numbers it has none.
std::string why(int libraryError, int systemError) {
  if (libraryError == SF_ERR_SYSTEM && systemError != 0) return std::strerror(systemError);
  if (libraryError == SF_ERR_UNSUPPORTED_ENCODING) return "the format holds no such sound";
  return "the sound file library refused it";
}

}  // namespace

// The limit counts whole frames: two channels give 4294963199 / 4 = 1073740799. Zero channels
// counts as one here, which keeps the division defined.
WavWriter::WavWriter(std::string path, unsigned channels, unsigned sampleRateHz,
                     std::string messagePrefix)
    : path_(std::move(path)),
      prefix_(std::move(messagePrefix)),
      limit_(kMaxFileBytes / (std::uint64_t{channels == 0 ? 1 : channels} * kBytesPerSample)) {
  const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  std::error_code ignored;
  // A failure here is left to sf_open below, which cannot create a file in a folder that is not
  // there.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRateHz);
  info.channels = static_cast<int>(channels);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // Cleared so that why cannot report an older call's errno.
  errno = 0;
  SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    const int systemError = errno;
    error_ = prefix_ + "cannot write " + path_ + ": " + why(sf_error(nullptr), systemError);
    return;
  }
  file_ = file;
}

WavWriter::~WavWriter() { close(); }

void WavWriter::write(const std::int16_t* interleaved, std::size_t frames) {
  if (file_ == nullptr || frames == 0) return;
  // With a limit of 100 and 90 frames written, a block of 25 is cut to 10; the next finds no room
  // and returns.
  if (const std::uint64_t room = limit_ - framesWritten_; frames > room) {
    if (!cut_) {
      std::fprintf(stderr, "%swarning: %s cut at the most a WAV file's header can count\n",
                   prefix_.c_str(), path_.c_str());
    }
    cut_ = true;
    frames = static_cast<std::size_t>(room);
    if (frames == 0) return;
  }
  framesWritten_ += frames;
  auto* file = static_cast<SNDFILE*>(file_);
  const auto wanted = static_cast<sf_count_t>(frames);
  errno = 0;
  if (sf_writef_short(file, interleaved, wanted) != wanted && error_.empty()) {
    const int systemError = errno;
    error_ = prefix_ + "writing " + path_ + " failed: " + why(sf_error(file), systemError);
  }
}

bool WavWriter::close() {
  if (file_ != nullptr) {
    auto* file = static_cast<SNDFILE*>(file_);
    // Cleared first, so the destructor's close after an explicit one does not close the handle
    // twice.
    file_ = nullptr;
    if (sf_close(file) != 0 && error_.empty()) error_ = prefix_ + "closing " + path_ + " failed";
  }
  return error_.empty();
}

}  // namespace platform::audio_out
