#pragma once
// The lines a MIDI log is made of, one per message a device takes, as both
// `sonvel log` and the `log` sink print them:
//   <ms> reset                  a device reset
//   <ms> short <b0> <b1> <b2>   the three bytes of a packed short message, in hex
//   <ms> sysex <b> <b> ...      the bytes of a system-exclusive message, in hex
// <ms> is the millisecond the message was taken at, without a newline.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_types.hpp"

namespace platform {

std::string midi_log_reset(std::uint64_t ms);
std::string midi_log_short(std::uint64_t ms, DWORD message);
std::string midi_log_sysex(std::uint64_t ms, const std::uint8_t* bytes, std::size_t length);

}  // namespace platform
