#pragma once
// Writes Standard MIDI Files: one MThd chunk, then one MTrk chunk per track.
// Events are given with absolute times; the writer sorts them and turns the
// times into delta times.

#include <cstdint>
#include <vector>

namespace demo {

struct TimedEvent {
  std::uint32_t tick = 0;
  // At the same tick, lower comes first: note-offs (0) before everything else
  // (1), so a note ending where the next begins does not cut the new one.
  int order = 1;
  std::vector<std::uint8_t> bytes;  // status and data, or FF type length data for meta
};

class MidiTrack {
 public:
  void note(std::uint32_t tick, std::uint32_t lengthTicks, std::uint8_t channel, std::uint8_t key,
            std::uint8_t velocity);
  void program(std::uint32_t tick, std::uint8_t channel, std::uint8_t program);
  void controller(std::uint32_t tick, std::uint8_t channel, std::uint8_t number,
                  std::uint8_t value);
  void tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter);
  void meta(std::uint32_t tick, std::uint8_t type, const std::vector<std::uint8_t>& data);
  void name(const char* text);

  const std::vector<TimedEvent>& events() const { return events_; }

 private:
  std::vector<TimedEvent> events_;
};

// Format 1 with metrical division. runningStatus drops repeated status bytes
// of channel messages, as many files in the wild do.
std::vector<std::uint8_t> write_midi_file(const std::vector<MidiTrack>& tracks,
                                          std::uint16_t ticksPerQuarter, bool runningStatus);

}  // namespace demo
