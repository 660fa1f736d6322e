/*
 * Builds a Standard MIDI File in memory from a wanted size and a seed. generate_song writes the
 * file header, then takes each track's events from make_track and puts the chunk tag and the
 * big-endian length before them. One random generator runs through the tracks in order, so one
 * more or one fewer draw anywhere shifts the events that follow, in later tracks too.
 */
#include "smf_generator.hpp"

#include <random>

namespace bench {
namespace {

// Goes into the header as a single byte, and at 16 gives each track a MIDI channel of its own.
constexpr int kTracks = 16;

// Seven bits a byte, highest group first, with the top bit set on all bytes but the last. The
// groups come out lowest first and are written backwards: 200 splits into 0x48 and 0x01 and is
// stored as 0x81 0x48. Zero still takes one byte, and five groups are enough for 32 bits.
void put_quantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

void put_u32be(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> make_track(int index, std::size_t targetBytes, std::mt19937& random) {
  const auto draw = [&random] { return static_cast<std::uint32_t>(random()); };
  std::vector<std::uint8_t> track;
  track.reserve(targetBytes + 64);
  const auto channel = static_cast<std::uint8_t>(index & 0x0F);
  std::uint8_t status = 0;
  // Leaves the status byte out when it equals the previous one. Starting from 0, which no message
  // uses, makes the first message write its own.
  const auto send = [&](std::uint8_t newStatus, std::initializer_list<std::uint8_t> data) {
    if (newStatus != status) track.push_back(newStatus);
    status = newStatus;
    track.insert(track.end(), data);
  };
  track.insert(track.end(), {0x00, 0xFF, 0x03, 0x05, 'T', 'r', 'a', 'c', 'k'});
  track.push_back(0x00);
  send(static_cast<std::uint8_t>(0xC0 | channel), {static_cast<std::uint8_t>(draw() & 0x7F)});
  // The size is checked between events, so a track runs past the target by its last event and the
  // end marker.
  while (track.size() < targetBytes) {
    const std::uint32_t roll = draw() % 100;
    // Half of the events follow at once; the others wait up to 239 ticks, just under half a
    // quarter note at 480 ticks.
    put_quantity(track, roll < 50 ? 0 : draw() % 240);
    const auto note = static_cast<std::uint8_t>(36 + draw() % 60);
    if (roll < 70) {
      // Note off as note on with velocity 0, so running status holds.
      send(static_cast<std::uint8_t>(0x90 | channel),
           {note, static_cast<std::uint8_t>(roll < 40 ? 0 : 1 + draw() % 126)});
    } else if (roll < 85) {
      static const std::uint8_t controllers[] = {7, 10, 64, 1, 11};
      // The braces fix the order of the two draws from left to right, so a seed doesn't depend on
      // the compiler's choice of argument order.
      send(static_cast<std::uint8_t>(0xB0 | channel),
           {controllers[draw() % 5], static_cast<std::uint8_t>(draw() & 0x7F)});
    } else if (roll < 97) {
      send(static_cast<std::uint8_t>(0xE0 | channel),
           {static_cast<std::uint8_t>(draw() & 0x7F), static_cast<std::uint8_t>(draw() & 0x7F)});
    } else if (index == 0 && roll == 97) {
      // From 400000 to 699999 microseconds, about 150 down to 86 beats a minute, which fits the
      // event's three bytes: 500000 is 07 A1 20.
      const std::uint32_t usPerQuarter = 400000 + draw() % 300000;
      track.insert(track.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usPerQuarter >> 16),
                                 static_cast<std::uint8_t>(usPerQuarter >> 8),
                                 static_cast<std::uint8_t>(usPerQuarter)});
      // Some readers drop the running status at a meta or sysex event, so the
      // next message carries its own status byte.
      status = 0;
    } else if (index == 0 && roll == 98) {
      // A GS part setting, as songs send them.
      track.insert(track.end(),
                   {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x00, 0x1A, 0xF7});
      status = 0;
    } else {
      // Takes roll 99 in the first track and 97 to 99 in the others.
      send(static_cast<std::uint8_t>(0xC0 | channel), {static_cast<std::uint8_t>(draw() & 0x7F)});
    }
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  return track;
}

}  // namespace

std::vector<std::uint8_t> generate_song(std::size_t targetBytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  // A 6-byte header body: format 1, the track count, and 0x01E0, which is 480 ticks per quarter
  // note.
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0x01, 0xE0};
  const std::size_t perTrack = targetBytes / kTracks;
  for (int index = 0; index < kTracks; ++index) {
    const std::vector<std::uint8_t> track = make_track(index, perTrack, random);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_u32be(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}

}  // namespace bench
