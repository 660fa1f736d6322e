#pragma once
// What the sound device accepts, shared by every backend that serves the
// sound-device calls, so that the simulated device and the mixer refuse the
// same things.

#include <cstring>

#include "platform/win_types.hpp"

namespace platform {

// The device reads a PCM format as its first 16 bytes; cbSize is not read.
inline constexpr std::size_t kPcmFormatBytes = 16;

inline WAVEFORMATEX read_pcm_format(const WAVEFORMATEX* format) {
  WAVEFORMATEX copy{};
  std::memcpy(&copy, format, kPcmFormatBytes);
  return copy;
}

// A PCM format of these channels, bits and rate, with its block alignment and byte rate.
inline WAVEFORMATEX pcm_format(WORD channels, WORD bitsPerSample, DWORD rate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.wBitsPerSample = bitsPerSample;
  format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  return format;
}

inline bool pcm_format_accepted(const WAVEFORMATEX& format) {
  const bool bitsOk = format.wBitsPerSample == 8 || format.wBitsPerSample == 16;
  const bool channelsOk = format.nChannels == 1 || format.nChannels == 2;
  return format.wFormatTag == WAVE_FORMAT_PCM && bitsOk && channelsOk &&
         format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8 &&
         format.nSamplesPerSec >= DSBFREQUENCY_MIN && format.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

inline bool secondary_size_accepted(DWORD bytes) {
  return bytes >= DSBSIZE_MIN && bytes <= DSBSIZE_MAX;
}

// SetFrequency takes 0 (back to the format's own rate) or a rate in range.
inline bool frequency_accepted(DWORD frequency) {
  return frequency == DSBFREQUENCY_ORIGINAL ||
         (frequency >= DSBFREQUENCY_MIN && frequency <= DSBFREQUENCY_MAX);
}

// Lock takes these flags and no others.
inline bool lock_flags_accepted(DWORD flags) {
  return (flags & ~(DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER)) == 0;
}

inline bool cooperative_level_accepted(DWORD level) {
  return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY;
}

inline bool pan_accepted(LONG pan) { return pan >= DSBPAN_LEFT && pan <= DSBPAN_RIGHT; }
inline bool volume_accepted(LONG volume) {
  return volume >= DSBVOLUME_MIN && volume <= DSBVOLUME_MAX;
}

}  // namespace platform
