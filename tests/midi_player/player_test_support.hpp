#pragma once
// Songs built as event lists, a song table stand-in, and views of the MIDI
// record, shared by the player's tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "midi/event_record.hpp"
#include "midi/player.hpp"
#include "platform/sim_platform.hpp"

namespace player_test {

midi::EventRecord short_event(std::uint32_t ticks, std::uint32_t message);
midi::EventRecord tempo_event(std::uint32_t ticks, double bpm);
midi::EventRecord volume_event(std::uint32_t ticks, std::uint8_t value, std::uint8_t channel);
midi::EventRecord pan_event(std::uint32_t ticks, std::int32_t value, std::uint8_t channel);
midi::EventRecord sysex_event(std::uint32_t ticks, const std::vector<std::uint8_t>& bytes);

struct TestSong {
  std::int32_t songId = 1;
  std::vector<midi::EventRecord> events;
  std::uint16_t ticksPerQuarter = 480;
  std::uint8_t smpteFps = 0;
  std::uint8_t ticksPerFrame = 0;
};

// The song table as the player sees it, filled directly by the tests.
class TestSongs final : public midi::SongSource {
 public:
  bool find_song(std::int32_t songNumber, midi::SongView& song) const override;
  void release_songs() override;

  TestSong& add(std::int32_t songId, std::vector<midi::EventRecord> events,
                std::uint16_t ticksPerQuarter = 480);

  std::vector<TestSong> songs;
  int releases = 0;
};

// Init, with the songs that the test made beforehand loaded after it (Init
// empties the song table).
std::int32_t init_then_load(midi::Player& player, TestSongs& songs);

// Note-on messages on channel 0 whose key tells the record apart.
inline std::uint32_t note(std::uint8_t key) {
  return 0x90u | (std::uint32_t{key} << 8) | (0x40u << 16);
}

// The short messages recorded from log index `from` on, with their times.
std::vector<std::pair<std::uint64_t, std::uint32_t>> shorts_since(
    const std::vector<platform::sim::MidiRecord>& log, std::size_t from);
// Short and long messages as "<ms> short 90 3c 40" / "<ms> sysex f0 ..." lines.
std::vector<std::string> sends_since(const std::vector<platform::sim::MidiRecord>& log,
                                     std::size_t from);

}  // namespace player_test
