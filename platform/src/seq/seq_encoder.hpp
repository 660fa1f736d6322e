#pragma once
// Messages as ALSA sequencer events, through alsa-lib's own MIDI encoder; no
// sequencer is needed to make them.

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>

#include "platform/win_types.hpp"

namespace platform::ports {

class SeqEncoder {
 public:
  SeqEncoder();
  ~SeqEncoder();
  SeqEncoder(const SeqEncoder&) = delete;
  SeqEncoder& operator=(const SeqEncoder&) = delete;

  // A packed short message as one event, with no source, destination or
  // time set; false when its bytes make no event (a lone data byte).
  bool encode_short(DWORD message, snd_seq_event_t* event);

  // A system-exclusive message as one event of variable length that points
  // at `bytes`, whole, however long.
  static void encode_sysex(const std::uint8_t* bytes, std::size_t length, snd_seq_event_t* event);

 private:
  snd_midi_event_t* encoder_ = nullptr;
};

}  // namespace platform::ports
