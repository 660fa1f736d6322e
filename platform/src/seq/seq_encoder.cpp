#include "seq/seq_encoder.hpp"

#include <array>

#include "midi_sinks/midi_bytes.hpp"

namespace platform::ports {

namespace {

// A short message is three bytes at most.
constexpr std::size_t kEncoderBytes = 16;

}  // namespace

SeqEncoder::SeqEncoder() {
  if (snd_midi_event_new(kEncoderBytes, &encoder_) < 0) encoder_ = nullptr;
}

SeqEncoder::~SeqEncoder() {
  if (encoder_ != nullptr) snd_midi_event_free(encoder_);
}

bool SeqEncoder::encode_short(DWORD message, snd_seq_event_t* event) {
  if (encoder_ == nullptr) return false;
  std::array<std::uint8_t, 3> bytes{};
  const std::size_t length = sinks::short_message_bytes(message, bytes);
  // Each message carries its own status: nothing runs on from the one before.
  snd_midi_event_reset_encode(encoder_);
  snd_seq_ev_clear(event);
  const long used = snd_midi_event_encode(encoder_, bytes.data(), static_cast<long>(length), event);
  return used == static_cast<long>(length) && event->type != SND_SEQ_EVENT_NONE;
}

void SeqEncoder::encode_sysex(const std::uint8_t* bytes, std::size_t length,
                              snd_seq_event_t* event) {
  // What snd_seq_ev_set_sysex does, without its conversions.
  snd_seq_ev_clear(event);
  event->type = SND_SEQ_EVENT_SYSEX;
  event->flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
  event->data.ext.len = static_cast<unsigned>(length);
  event->data.ext.ptr = const_cast<std::uint8_t*>(bytes);
}

}  // namespace platform::ports
