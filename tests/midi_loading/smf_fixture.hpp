#pragma once
// Small Standard MIDI Files built in the tests, and a text form of event
// records that shows a failing case at a glance.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "midi/event_record.hpp"

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;

// "MThd", length 6, format, track count and the two division bytes.
Bytes smf_header(std::uint8_t format, std::uint16_t trackCount, std::uint8_t division0 = 0x01,
                 std::uint8_t division1 = 0xE0);
// "MTrk", the big-endian length, the bytes.
Bytes track_chunk(const Bytes& events);
// A header and one track chunk per entry.
Bytes smf_file(std::uint8_t format, const std::vector<Bytes>& tracks);
Bytes concat(std::initializer_list<Bytes> parts);
// Appends `value` as a variable-length quantity, the form of deltas and lengths.
void put_quantity(Bytes& out, std::uint32_t value);

// "<ticks> short 90 3c 40", "<ticks> sysex <length> f0 ...", "<ticks> tempo
// 120.000000", "<ticks> volume <channel> <value>", "<ticks> pan <channel>
// <value>", "<ticks> meta".
std::string describe(const midi::EventRecord& event);

// A directory of its own for the running test, removed at its end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Writes the bytes to a file in the directory and gives its path.
  std::string write(const std::string& name, const Bytes& bytes) const;
  std::string path(const std::string& name) const;

 private:
  std::filesystem::path root_;
};

}  // namespace midi_test
