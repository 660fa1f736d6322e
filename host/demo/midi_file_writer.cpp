/*
 * Turns notes and other events given at absolute ticks into the bytes of a MIDI file. A MidiTrack
 * encodes an event's status and data as it is added, in whatever order the calls come, and keeps
 * its tick beside them. write_midi_file then sorts a copy of the events, replaces ticks with delta
 * times and wraps the result in chunks. Sorting waits until then because a note adds its own end
 * ahead of events that may come earlier.
 */
#include "demo/midi_file_writer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace demo {
namespace {

void put_u32be(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void put_u16be(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Variable-length quantity: seven bits a byte, most significant first, every
// byte but the last with bit 7 set.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Four groups of seven bits hold 28, so this bound also keeps the array below from overrunning.
  if (value > 0x0FFFFFFFu) {
    throw std::runtime_error("delta time too large for a MIDI file");
  }
  std::uint8_t groups[4];
  int count = 0;
  // The loop runs at least once, so 0 still gives one byte. Groups come out lowest first and are
  // written in reverse: 480 splits into 96 and 3 and becomes 83 60.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) {
    out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  }
  out.push_back(groups[0]);
}

std::uint8_t channel_status(std::uint8_t kind, std::uint8_t channel) {
  return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}

}  // namespace

// The length must be at least 1: at 0 both events share a tick, and the note-off would sort ahead
// of its own note-on and leave the key sounding.
void MidiTrack::note(std::uint32_t tick, std::uint32_t lengthTicks, std::uint8_t channel,
                     std::uint8_t key, std::uint8_t velocity) {
  events_.push_back({tick, 1, {channel_status(0x90, channel), key, velocity}});
  // Note-on with velocity 0 is the note-off most files use, and it keeps the
  // running status of the note-ons.
  events_.push_back({tick + lengthTicks, 0, {channel_status(0x90, channel), key, 0}});
}

void MidiTrack::program(std::uint32_t tick, std::uint8_t channel, std::uint8_t program) {
  events_.push_back({tick, 1, {channel_status(0xC0, channel), program}});
}

void MidiTrack::controller(std::uint32_t tick, std::uint8_t channel, std::uint8_t number,
                           std::uint8_t value) {
  events_.push_back({tick, 1, {channel_status(0xB0, channel), number, value}});
}

// The value is stored in three bytes, so it must stay below 2^24; 500000 becomes 07 A1 20.
void MidiTrack::tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter) {
  meta(tick, 0x51,
       {static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
        static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
        static_cast<std::uint8_t>(microsecondsPerQuarter)});
}

void MidiTrack::meta(std::uint32_t tick, std::uint8_t type, const std::vector<std::uint8_t>& data) {
  TimedEvent event{tick, 1, {0xFF, type}};
  put_vlq(event.bytes, static_cast<std::uint32_t>(data.size()));
  event.bytes.insert(event.bytes.end(), data.begin(), data.end());
  events_.push_back(std::move(event));
}

void MidiTrack::name(const char* text) {
  meta(0, 0x03, std::vector<std::uint8_t>(text, text + std::strlen(text)));
}

std::vector<std::uint8_t> write_midi_file(const std::vector<MidiTrack>& tracks,
                                          std::uint16_t ticksPerQuarter, bool runningStatus) {
  std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
  put_u32be(out, 6);
  put_u16be(out, 1);
  put_u16be(out, static_cast<std::uint16_t>(tracks.size()));
  // Bit 15 must be clear, or readers take the division as SMPTE time.
  put_u16be(out, ticksPerQuarter);

  for (const MidiTrack& track : tracks) {
    std::vector<TimedEvent> events = track.events();
    // A stable sort keeps events of the same tick and order as they were added, so a program
    // change added before a note still precedes it.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<std::uint8_t> body;
    std::uint32_t previous = 0;
    // Zero matches no channel status, so the first channel event of a track is written with its
    // status byte.
    std::uint8_t status = 0;
    for (const TimedEvent& event : events) {
      put_vlq(body, event.tick - previous);
      previous = event.tick;
      std::size_t first = 0;
      if (event.bytes[0] < 0xF0) {
        if (runningStatus && event.bytes[0] == status) {
          first = 1;
        }
        status = event.bytes[0];
      } else {
        status = 0;  // meta and exclusive events cancel running status
      }
      body.insert(body.end(), event.bytes.begin() + static_cast<std::ptrdiff_t>(first),
                  event.bytes.end());
    }
    // The end-of-track event goes in before the length is taken, since the chunk's size counts it.
    put_vlq(body, 0);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put_u32be(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace demo
