/*
 * Builds event records and songs for the player's tests, serves the songs by number, and turns the
 * recorded MIDI log into values a test can compare. Songs go in through add() and reach the player
 * as views that point into the table's own storage, so a view lasts only until its song is changed
 * or released.
 */
#include "player_test_support.hpp"

#include <cstdio>

namespace player_test {

midi::EventRecord short_event(std::uint32_t ticks, std::uint32_t message) {
  midi::EventRecord event;
  event.ticks = ticks;
  event.kind = midi::ShortMessage;
  event.message = message;
  return event;
}

midi::EventRecord tempo_event(std::uint32_t ticks, double bpm) {
  midi::EventRecord event;
  event.ticks = ticks;
  event.kind = midi::Tempo;
  event.bpm = bpm;
  return event;
}

midi::EventRecord volume_event(std::uint32_t ticks, std::uint8_t value, std::uint8_t channel) {
  midi::EventRecord event;
  event.ticks = ticks;
  event.kind = midi::ChannelVolume;
  event.volume = {value, channel};
  return event;
}

midi::EventRecord pan_event(std::uint32_t ticks, std::int32_t value, std::uint8_t channel) {
  midi::EventRecord event;
  event.ticks = ticks;
  event.kind = midi::ChannelPan;
  event.pan = {value, channel};
  return event;
}

midi::EventRecord sysex_event(std::uint32_t ticks, const std::vector<std::uint8_t>& bytes) {
  midi::EventRecord event;
  event.set_sysex(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // Set last, so the caller's ticks stand whatever set_sysex() does to the field.
  event.ticks = ticks;
  return event;
}

bool TestSongs::find_song(std::int32_t songNumber, midi::SongView& song) const {
  // Searched from the newest, so a song added again under the same number hides the earlier one.
  // When none matches, the caller's view is left untouched.
  for (auto it = songs.rbegin(); it != songs.rend(); ++it) {
    if (it->songId == songNumber) {
      song.events = it->events.data();
      song.eventCount = static_cast<std::uint32_t>(it->events.size());
      song.ticksPerQuarter = it->ticksPerQuarter;
      song.smpteFps = it->smpteFps;
      song.ticksPerFrame = it->ticksPerFrame;
      return true;
    }
  }
  return false;
}

void TestSongs::release_songs() {
  songs.clear();
  ++releases;
}

TestSong& TestSongs::add(std::int32_t songId, std::vector<midi::EventRecord> events,
                         std::uint16_t ticksPerQuarter) {
  TestSong song;
  song.songId = songId;
  song.events = std::move(events);
  song.ticksPerQuarter = ticksPerQuarter;
  songs.push_back(std::move(song));
  // The caller may set the frame-rate fields through this reference, but the next add() can
  // reallocate the vector and leave it dangling.
  return songs.back();
}

std::int32_t init_then_load(midi::Player& player, TestSongs& songs) {
  // Moved aside so that release_songs() finds an empty vector during init(). The songs go back
  // whatever init() returns, and moving the vector keeps references from add() valid.
  std::vector<TestSong> loaded = std::move(songs.songs);
  const std::int32_t result = player.init();
  songs.songs = std::move(loaded);
  return result;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> shorts_since(
    const std::vector<platform::sim::MidiRecord>& log, std::size_t from) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].kind == platform::sim::MidiRecord::Kind::Short) {
      out.emplace_back(log[i].timeMs, log[i].message);
    }
  }
  return out;
}

std::vector<std::string> sends_since(const std::vector<platform::sim::MidiRecord>& log,
                                     std::size_t from) {
  std::vector<std::string> out;
  char text[32];
  for (std::size_t i = from; i < log.size(); ++i) {
    const auto& record = log[i];
    std::string line = std::to_string(record.timeMs);
    if (record.kind == platform::sim::MidiRecord::Kind::Short) {
      // The status byte is the lowest: note(60) is 0x403C90 and prints as "90 3c 40".
      std::snprintf(text, sizeof text, " short %02x %02x %02x", record.message & 0xFFu,
                    (record.message >> 8) & 0xFFu, (record.message >> 16) & 0xFFu);
      line += text;
    } else if (record.kind == platform::sim::MidiRecord::Kind::Long) {
      line += " sysex";
      for (std::uint8_t byte : record.bytes) {
        std::snprintf(text, sizeof text, " %02x", byte);
        line += text;
      }
    } else if (record.kind == platform::sim::MidiRecord::Kind::Reset) {
      line += " reset";
    } else {
      // Other kinds give no line; the time already put in it is dropped.
      continue;
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace player_test
