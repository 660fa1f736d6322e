#include "sonvel/roll_score.hpp"

#include <algorithm>
#include <array>

#include "midi/player.hpp"
#include "tools/levels.hpp"

namespace sonvel_tool {

RollScore make_roll_score(const midi::SongRecord& song, const SongTimeline& timeline,
                          const SongOptions& options, std::uint64_t untilMs) {
  RollScore score;
  const bool complete = timeline.complete;
  score.endMs = complete ? std::min(untilMs, timeline.totalMs + midi::kStartDelayMs) : untilMs;
  if (options.loop && complete && timeline.totalMs < untilMs) {
    // The clock starts over one start delay after it sent the last record.
    score.loopMs = timeline.totalMs + midi::kStartDelayMs;
  }
  const std::int32_t masterVolume = options.volumeDecibels
                                        ? tools::sonvel_master_volume(*options.volumeDecibels)
                                        : midi::kDefaultMasterVolume;
  const std::int32_t masterPan =
      options.panPercent ? tools::sonvel_master_pan(*options.panPercent) : 0;
  const double offset = static_cast<double>(options.tempoOffsetBpm.value_or(0));
  score.tempo.push_back({0, midi::kDefaultBpm + offset, 0});

  // The note each channel and pitch holds down, as an index into notes.
  std::array<std::array<std::optional<std::size_t>, 128>, 16> sounding{};
  const std::size_t sent = std::min<std::size_t>(song.eventCount, timeline.eventMs.size());
  for (std::size_t i = 0; i < sent; ++i) {
    const std::uint64_t ms = timeline.eventMs[i];
    if (ms >= untilMs) break;
    const midi::EventRecord& event = song.events[i];
    switch (event.kind) {
      case midi::Tempo:
        if (song.smpteFps == 0 && event.bpm > 0) score.tempo.push_back({ms, event.bpm + offset, 0});
        break;
      case midi::ChannelVolume:
        score.volume.push_back(
            {ms, static_cast<double>(midi::scaled_volume(event.volume.value, masterVolume)),
             static_cast<std::uint8_t>(event.volume.channel & 0x0F)});
        break;
      case midi::ChannelPan:
        score.pan.push_back({ms, static_cast<double>(midi::shifted_pan(event.pan.value, masterPan)),
                             static_cast<std::uint8_t>(event.pan.channel & 0x0F)});
        break;
      case midi::ShortMessage: {
        const std::uint32_t status = event.message & 0xF0u;
        const auto channel = static_cast<std::uint8_t>(event.message & 0x0Fu);
        const auto pitch = static_cast<std::uint8_t>((event.message >> 8) & 0x7Fu);
        const auto velocity = static_cast<std::uint8_t>((event.message >> 16) & 0x7Fu);
        if (status != 0x80u && status != 0x90u) break;
        std::optional<std::size_t>& held = sounding[channel][pitch];
        if (held) {
          score.notes[*held].endMs = ms;
          held.reset();
        }
        if (status == 0x90u && velocity > 0) {
          held = score.notes.size();
          score.notes.push_back({ms, score.endMs, pitch, channel, velocity});
        }
        break;
      }
      default:
        break;
    }
  }
  if (!score.notes.empty()) {
    std::uint8_t low = 127, high = 0;
    for (const RollNote& note : score.notes) {
      low = std::min(low, note.pitch);
      high = std::max(high, note.pitch);
    }
    score.lowestPitch = low;
    score.highestPitch = high;
  }
  return score;
}

}  // namespace sonvel_tool
