#pragma once
// The bytes behind a packed short message, and what a device's reset sends,
// for the sinks that hand messages on to another program as bytes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win_types.hpp"

namespace platform::sinks {

inline constexpr unsigned kMidiChannels = 16;
// The controllers a device's reset sends on every channel.
inline constexpr unsigned kSustainController = 64;
inline constexpr unsigned kAllNotesOffController = 123;

// How many bytes of a packed short message are the message, by its status
// byte; a lone data byte counts as one.
std::size_t short_message_length(std::uint8_t status);

// Writes the bytes of a packed short message (status first) and gives how
// many there are, 1 to 3.
std::size_t short_message_bytes(DWORD message, std::array<std::uint8_t, 3>& bytes);

// What midiOutReset sends to a device that is another program: on every
// channel the sustain pedal let go, then All Notes Off, so no note is left
// sounding or held. (All Notes Off alone leaves held notes sounding.)
inline constexpr std::size_t kResetMessageCount = 2 * kMidiChannels;
std::array<DWORD, kResetMessageCount> reset_messages();

}  // namespace platform::sinks
