#include "platform/synth_midi_out.hpp"

#include <utility>

#include "synth/synth_engine.hpp"

namespace platform::synth {
namespace {

constexpr DWORD kCallbackTypeMask = 0x00070000u;

bool header_fits(const MIDIHDR* header, UINT headerSize) {
  return header != nullptr && headerSize >= sizeof(MIDIHDR);
}

}  // namespace

SynthMidiOut::SynthMidiOut(const SynthSettings& settings) : sampleRateHz_(settings.sampleRateHz) {
  std::string why;
  soundFont_ = find_sound_font(settings.soundFont, &why);
  if (soundFont_.empty()) {
    error_ = std::move(why);
    return;
  }
  engine_ = SynthEngine::create(soundFont_, sampleRateHz_, &why);
  if (engine_ == nullptr) {
    error_ = std::move(why);
    return;
  }
  engine_->set_gain(settings.gain);
}

SynthMidiOut::~SynthMidiOut() = default;

void SynthMidiOut::fail(std::string error) {
  error_ = std::move(error);
  engine_.reset();
}

bool SynthMidiOut::is_open_handle(HMIDIOUT handle) const {
  return open_ && handle == reinterpret_cast<HMIDIOUT>(const_cast<char*>(&handleToken_));
}

MMRESULT SynthMidiOut::midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR, DWORD_PTR,
                                   DWORD flags) {
  if (handle == nullptr) return MMSYSERR_INVALPARAM;
  // The mapper and the one device behind it.
  if (deviceId != MIDI_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
  // This device reports nothing back, so it takes no callback.
  if ((flags & kCallbackTypeMask) != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
  if (engine_ == nullptr) return MMSYSERR_NODRIVER;
  if (open_) return MMSYSERR_ALLOCATED;
  open_ = true;
  *handle = reinterpret_cast<HMIDIOUT>(&handleToken_);
  return MMSYSERR_NOERROR;
}

MMRESULT SynthMidiOut::midiOutClose(HMIDIOUT handle) {
  if (!is_open_handle(handle)) return MMSYSERR_INVALHANDLE;
  open_ = false;
  return MMSYSERR_NOERROR;
}

MMRESULT SynthMidiOut::midiOutReset(HMIDIOUT handle) {
  if (!is_open_handle(handle)) return MMSYSERR_INVALHANDLE;
  deliver_reset();
  return MMSYSERR_NOERROR;
}

MMRESULT SynthMidiOut::midiOutShortMsg(HMIDIOUT handle, DWORD message) {
  if (!is_open_handle(handle)) return MMSYSERR_INVALHANDLE;
  deliver_short(message);
  return MMSYSERR_NOERROR;
}

MMRESULT SynthMidiOut::midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (!is_open_handle(handle)) return MMSYSERR_INVALHANDLE;
  if (!header_fits(header, headerSize)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  if (header->lpData == nullptr && header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
  header->dwFlags &= ~MHDR_DONE;
  header->dwFlags |= MHDR_INQUEUE;
  // The bytes are taken in whole here, so the buffer is free again as soon as
  // the call returns, and the header says so.
  deliver_long(reinterpret_cast<const std::uint8_t*>(header->lpData), header->dwBufferLength);
  header->dwFlags &= ~MHDR_INQUEUE;
  header->dwFlags |= MHDR_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT SynthMidiOut::midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (!is_open_handle(handle)) return MMSYSERR_INVALHANDLE;
  if (!header_fits(header, headerSize) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT SynthMidiOut::midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) {
  if (!is_open_handle(handle)) return MMSYSERR_INVALHANDLE;
  if (!header_fits(header, headerSize)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

}  // namespace platform::synth
