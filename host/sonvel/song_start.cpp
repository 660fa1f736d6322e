/*
 * Builds a second song in the table out of the tail of an existing one. The records before the
 * starting point are passed through carries_state, and those that pass are copied with zero ticks,
 * then the rest follows with its own timing. The new list is complete before the table is touched,
 * since appending may move the source.
 */
#include "sonvel/song_start.hpp"

#include <cstddef>
#include <new>
#include <utility>

namespace sonvel_tool {
namespace {

// Note on, note off and key pressure belong to their own moment; everything
// else sets the state later notes sound in.
bool carries_state(const midi::EventRecord& event) {
  // Among the kinds that are not short messages only Meta is dropped, so tempo, volume, pan and
  // system exclusive records are kept.
  if (event.kind != midi::ShortMessage) return event.kind != midi::Meta;
  // The mask removes the channel: 0x93 becomes 0x90, a note on, and is dropped, while 0xB3 becomes
  // 0xB0, a controller, and is kept.
  const std::uint32_t status = event.message & 0xF0u;
  return status != 0x80u && status != 0x90u && status != 0xA0u;
}

// Copies only the field that the record's kind uses; the wait is the caller's choice.
midi::EventRecord copy_of(const midi::EventRecord& event, std::uint32_t ticks) {
  midi::EventRecord copy;
  if (event.kind == midi::SystemExclusive) {
    copy.set_sysex(0, event.sysex.data, event.sysex.length);
  } else {
    copy.kind = event.kind;
    switch (event.kind) {
      case midi::Tempo:
        copy.bpm = event.bpm;
        break;
      case midi::ChannelVolume:
        copy.volume = event.volume;
        break;
      case midi::ChannelPan:
        copy.pan = event.pan;
        break;
      default:
        copy.message = event.message;
        break;
    }
  }
  copy.ticks = ticks;
  return copy;
}

}  // namespace

bool add_song_from(midi::Sonvel& sonvel, std::int32_t song, std::uint32_t firstRecord,
                   std::int32_t newSong) {
  const midi::SongRecord* source = sonvel.songs().find_song(song);
  if (source == nullptr) return false;
  const std::uint32_t count = source->eventCount;
  std::size_t kept = 0;
  for (std::uint32_t i = 0; i < count && i < firstRecord; ++i) {
    if (carries_state(source->events[i])) ++kept;
  }
  midi::EventList events;
  // Room for exactly what will be added: with 10 records, a start at 6 and 2 kept before it, 2 + 4
  // = 6. The comparison keeps the unsigned subtraction from wrapping when firstRecord lies past
  // the end.
  events.reserve(kept + (firstRecord < count ? count - firstRecord : 0));
  const auto add = [&events](midi::EventRecord record) {
    // The record is built in the list's spare room first and counted by adopt afterwards, so the
    // reserve above has to cover every call.
    new (events.room()) midi::EventRecord(std::move(record));
    events.adopt(1);
  };
  for (std::uint32_t i = 0; i < count && i < firstRecord; ++i) {
    if (carries_state(source->events[i])) add(copy_of(source->events[i], 0));
  }
  for (std::uint32_t i = firstRecord; i < count; ++i) {
    // The first record loses its wait so that the song starts at once; later ones keep the spacing
    // between them.
    add(copy_of(source->events[i], i == firstRecord ? 0 : source->events[i].ticks));
  }
  const std::uint8_t smpteFps = source->smpteFps;
  const std::uint8_t ticksPerFrame = source->ticksPerFrame;
  const std::uint16_t ticksPerQuarter = source->ticksPerQuarter;
  const std::uint8_t format = source->format;
  const std::uint16_t trackCount = source->trackCount;
  // The source record may move once the table grows; all of it was read above.
  midi::SongRecord& added = sonvel.songs().append();
  added.smpteFps = smpteFps;
  added.ticksPerFrame = ticksPerFrame;
  added.ticksPerQuarter = ticksPerQuarter;
  added.format = format;
  added.trackCount = trackCount;
  added.songId = newSong;
  // The count is taken before the move on the next step empties the list.
  added.eventCount = static_cast<std::uint32_t>(events.size());
  added.events = std::move(events);
  return true;
}

}  // namespace sonvel_tool
