/*
 * Writes 16-bit stereo WAV through libsndfile. The first error text is kept and later ones are
 * dropped, so close reports a failure from any earlier step, the opening included.
 */
#include "synth/wav_writer.hpp"

#include <sndfile.h>

#include <filesystem>
#include <system_error>

#include "platform/synth_midi_out.hpp"

namespace platform::synth {

WavWriter::WavWriter(const std::string& path, unsigned sampleRateHz) : path_(path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  // A folder that could not be made shows up as sf_open failing below.
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRateHz);
  info.channels = static_cast<int>(kOutputChannels);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    error_ = "synth: cannot write " + path + ": " + sf_strerror(nullptr);
    return;
  }
  file_ = file;
}

WavWriter::~WavWriter() { close(); }

void WavWriter::write(const std::int16_t* interleaved, std::size_t frames) {
  if (file_ == nullptr || frames == 0) return;
  auto* file = static_cast<SNDFILE*>(file_);
  sf_count_t wanted = static_cast<sf_count_t>(frames);
  // Counts are in frames: one frame is two int16 values, left and right.
  if (sf_writef_short(file, interleaved, wanted) != wanted && error_.empty()) {
    error_ = "synth: writing " + path_ + " failed: " + sf_strerror(file);
  }
}

bool WavWriter::close() {
  if (file_ != nullptr) {
    auto* file = static_cast<SNDFILE*>(file_);
    // Cleared before closing, so a second close, such as the destructor's, only repeats the
    // result.
    file_ = nullptr;
    if (sf_close(file) != 0 && error_.empty()) error_ = "synth: closing " + path_ + " failed";
  }
  return error_.empty();
}

}  // namespace platform::synth
