/*
 * Hands MIDI sends to another output and records each with its bytes and the JACK frame clock read
 * on either side of the call. The inner result goes back to the caller unchanged and is not
 * recorded. The free functions unpack short messages and replace a reset by the messages it stands
 * for, so the record can be compared one for one with what a client received.
 */
#include "harness/timed_midi_out.hpp"

namespace ports_test {

std::vector<std::uint8_t> short_bytes(platform::DWORD message) {
  const auto status = static_cast<std::uint8_t>(message & 0xFF);
  std::size_t length = 1;
  // Statuses 0xC0 to 0xDF carry one data byte and the other channel messages two; a status outside
  // 0x80 to 0xEF yields its first byte alone.
  if (status >= 0x80 && status < 0xF0) length = (status & 0xE0) == 0xC0 ? 2 : 3;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < length; ++i) {
    // The lowest byte goes first: 0x643C90 becomes 90 3C 64.
    bytes.push_back(static_cast<std::uint8_t>((message >> (8 * i)) & 0xFF));
  }
  return bytes;
}

std::vector<std::vector<std::uint8_t>> port_reset_messages() {
  std::vector<std::vector<std::uint8_t>> messages;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    messages.push_back({static_cast<std::uint8_t>(0xB0 | channel), 0x40, 0x00});
    messages.push_back({static_cast<std::uint8_t>(0xB0 | channel), 0x7B, 0x00});
  }
  return messages;
}

std::vector<TimedSend> expand(const std::vector<TimedSend>& sends) {
  std::vector<TimedSend> messages;
  for (const TimedSend& send : sends) {
    if (send.kind != TimedSend::Kind::Reset) {
      messages.push_back(send);
      continue;
    }
    for (std::vector<std::uint8_t>& bytes : port_reset_messages()) {
      messages.push_back({TimedSend::Kind::Short, std::move(bytes), send.before, send.after});
    }
  }
  return messages;
}

template <class Call>
platform::MMRESULT TimedMidiOut::timed(TimedSend::Kind kind, std::vector<std::uint8_t> bytes,
                                       Call call) {
  // Sends from the timer thread and the host thread never overlap here: the
  // player hands over between them.
  std::lock_guard lock(mutex_);
  // Only the inner call belongs between the two reads, since anything more would widen the window.
  const std::uint32_t before = clock_.frame_time();
  const platform::MMRESULT result = call();
  const std::uint32_t after = clock_.frame_time();
  sends_.push_back({kind, std::move(bytes), before, after});
  return result;
}

platform::MMRESULT TimedMidiOut::midiOutReset(platform::HMIDIOUT handle) {
  return timed(TimedSend::Kind::Reset, {}, [&] { return inner_.midiOutReset(handle); });
}

platform::MMRESULT TimedMidiOut::midiOutShortMsg(platform::HMIDIOUT handle,
                                                 platform::DWORD message) {
  return timed(TimedSend::Kind::Short, short_bytes(message),
               [&] { return inner_.midiOutShortMsg(handle, message); });
}

platform::MMRESULT TimedMidiOut::midiOutLongMsg(platform::HMIDIOUT handle,
                                                platform::MIDIHDR* header,
                                                platform::UINT headerSize) {
  // The bytes are copied before the inner call, so the record does not depend on the caller's
  // buffer afterwards.
  const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
  return timed(TimedSend::Kind::Long,
               std::vector<std::uint8_t>(data, data + header->dwBufferLength),
               [&] { return inner_.midiOutLongMsg(handle, header, headerSize); });
}

std::vector<TimedSend> TimedMidiOut::sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}

}  // namespace ports_test
