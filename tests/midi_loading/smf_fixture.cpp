/*
 * Builds MIDI files in memory, turns decoded events into text and supplies temporary directories
 * for the tests. A file is a header followed by one chunk per track, and the pieces can also be
 * joined by hand where a test needs a file that does not add up. Nothing here checks the event
 * bytes, so malformed tracks pass through unchanged.
 */
#include "smf_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/test_process.hpp"

namespace midi_test {

// The track count is written as given, high byte first, whether or not that many chunks follow;
// tests use this to declare missing tracks. The header is 14 bytes long, and the length field says
// 6 because it leaves out the tag and itself.
Bytes smf_header(std::uint8_t format, std::uint16_t trackCount, std::uint8_t division0,
                 std::uint8_t division1) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          0,
          format,
          static_cast<std::uint8_t>(trackCount >> 8),
          static_cast<std::uint8_t>(trackCount),
          division0,
          division1};
}

// The length is stored high byte first, so four event bytes give 00 00 00 04. No end of track
// event is added.
Bytes track_chunk(const Bytes& events) {
  const auto length = static_cast<std::uint32_t>(events.size());
  Bytes chunk = {'M',
                 'T',
                 'r',
                 'k',
                 static_cast<std::uint8_t>(length >> 24),
                 static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length)};
  chunk.insert(chunk.end(), events.begin(), events.end());
  return chunk;
}

Bytes smf_file(std::uint8_t format, const std::vector<Bytes>& tracks) {
  Bytes file = smf_header(format, static_cast<std::uint16_t>(tracks.size()));
  for (const Bytes& track : tracks) {
    Bytes chunk = track_chunk(track);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Writes a variable-length quantity: seven bits per byte, highest group first, with the top bit
// set on all but the last. For 480 the groups are 60 and 03, written as 83 60. The do loop runs at
// least once, so 0 gives a single 00.
void put_quantity(Bytes& out, std::uint32_t value) {
  Bytes groups;
  do {
    groups.push_back(static_cast<std::uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  for (std::size_t i = groups.size(); i-- > 1;) out.push_back(groups[i] | 0x80);
  out.push_back(groups[0]);
}

// Gives each kind of event a fixed text, which the expected strings in the tests must match to the
// letter. The ticks always come first, followed by a space.
std::string describe(const midi::EventRecord& event) {
  char text[64];
  std::string out = std::to_string(event.ticks);
  switch (event.kind) {
    case midi::Meta:
      return out + " meta";
    case midi::ShortMessage:
      // A short message is packed with its status in the low byte, so 0x403C90 prints as 90 3c 40.
      std::snprintf(text, sizeof text, " short %02x %02x %02x", event.message & 0xFF,
                    (event.message >> 8) & 0xFF, (event.message >> 16) & 0xFF);
      return out + text;
    case midi::SystemExclusive:
      out += " sysex " + std::to_string(event.sysex.length);
      for (std::uint32_t i = 0; i < event.sysex.length; ++i) {
        std::snprintf(text, sizeof text, " %02x", event.sysex.data[i]);
        out += text;
      }
      // The copy ends in a zero byte that the length does not count.
      if (event.sysex.data[event.sysex.length] != 0) out += " (no trailing zero)";
      return out;
    case midi::Tempo:
      std::snprintf(text, sizeof text, " tempo %.6f", event.bpm);
      return out + text;
    case midi::ChannelVolume:
      return out + " volume " + std::to_string(event.volume.channel) + " " +
             std::to_string(event.volume.value);
    case midi::ChannelPan:
      return out + " pan " + std::to_string(event.pan.channel) + " " +
             std::to_string(event.pan.value);
    default:
      return out + " kind " + std::to_string(event.kind);
  }
}

TempDir::TempDir() {
  // Short, because an archive locator's path holds at most 63 characters.
  static int made = 0;
  // The process id keeps test programs that run side by side apart, and the counter separates
  // directories made within one process.
  root_ = std::filesystem::path(testing::TempDir()) /
          ("mlt" + std::to_string(test_process::id()) + "." + std::to_string(made++));
  // An earlier run with the same process id may have left files here, and a test for a missing
  // file must not find them.
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
}

TempDir::~TempDir() {
  // The overload with an error code reports a failure without throwing, as an exception leaving a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// The stream is closed when the function returns, so the file is complete by the time the caller
// passes the returned path on.
std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  const std::string file = path(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return file;
}

// Only joins the names and creates nothing, so it also serves to name a file that must not exist.
std::string TempDir::path(const std::string& name) const { return (root_ / name).string(); }

}  // namespace midi_test
