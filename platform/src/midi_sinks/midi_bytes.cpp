/*
 * Converts between packed short messages and their bytes, and builds the messages that quiet every
 * channel.
 */
#include "midi_sinks/midi_bytes.hpp"

namespace platform::sinks {

std::size_t short_message_length(std::uint8_t status) {
  if (status < 0x80) return 1;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
  if (status < 0xE0) return 2;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    default:
      return 1;
  }
}

// The lowest byte is the status: 0x00403C90 unpacks to 90 3C 40 and returns 3. All three bytes are
// written even when the returned length is shorter.
std::size_t short_message_bytes(DWORD message, std::array<std::uint8_t, 3>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>((message >> (8 * i)) & 0xFF);
  }
  return short_message_length(bytes[0]);
}

std::array<DWORD, kResetMessageCount> reset_messages() {
  constexpr DWORD kControlChange = 0xB0;
  std::array<DWORD, kResetMessageCount> messages{};
  // Each channel fills two adjacent slots, pedal first: channel 3 has status 0xB3 and slots 6 and
  // 7.
  for (DWORD channel = 0; channel < kMidiChannels; ++channel) {
    // Value 0: the pedal let go, and all notes off.
    messages[2 * channel] = kControlChange | channel | kSustainController << 8;
    messages[2 * channel + 1] = kControlChange | channel | kAllNotesOffController << 8;
  }
  return messages;
}

}  // namespace platform::sinks
