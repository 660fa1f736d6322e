#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory/large_block.hpp"
#include "midi/decoded_tracks.hpp"
#include "midi/event_decoder.hpp"
#include "midi/track_merge.hpp"
#include "smf_fixture.hpp"

namespace {

using midi::DecodedTracks;
using midi::EventDecoder;
using midi::kFinishedTime;
using midi::kMetaWord;
using midi::kRecordWord;
using midi::TimedEvent;
using midi_test::Bytes;
using midi_test::put_quantity;

std::int32_t decode(DecodedTracks& tracks, EventDecoder& decoder, const Bytes& bytes,
                    std::size_t tracksLeft) {
  return tracks.decode(decoder, bytes.data(), static_cast<std::uint32_t>(bytes.size()), tracksLeft);
}

TEST(DecodedTracks, EachTrackHoldsItsTimesAndWordsAndEndsFinished) {
  EventDecoder decoder;
  DecodedTracks tracks;
  // Note, text, tempo after 96 ticks, running-status note after 2^21 ticks.
  const Bytes first = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 0x61, 0x60, 0xFF,
                       0x51, 0x03, 0x07, 0xA1, 0x20, 0x81, 0x80, 0x80, 0x00, 0x3C, 0x00};
  const Bytes second = {0x05, 0xF0, 0x01, 0xF7, 0x00, 0xC2, 0x07};
  ASSERT_EQ(decode(tracks, decoder, first, 2), 0);
  ASSERT_EQ(decode(tracks, decoder, second, 1), 0);
  ASSERT_EQ(tracks.track_count(), 2u);

  const std::vector<std::vector<TimedEvent>> expected = {
      {{0, 0x403C90}, {0, kMetaWord}, {96, kRecordWord}, {96 + (1u << 21), 0x003C90}},
      {{5, kRecordWord}, {5, 0x07C2}},
  };
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(tracks.event_count(t), expected[t].size()) << t;
    for (std::size_t i = 0; i <= expected[t].size(); ++i) {
      const TimedEvent want =
          i < expected[t].size() ? expected[t][i] : TimedEvent{kFinishedTime, kMetaWord};
      EXPECT_EQ(tracks.events(t)[i].time, want.time) << t << " " << i;
      EXPECT_EQ(tracks.events(t)[i].word, want.word) << t << " " << i;
    }
  }
  EXPECT_EQ(midi_test::describe(tracks.records(0)[0]), "96 tempo 120.000000");
  EXPECT_EQ(midi_test::describe(tracks.records(1)[0]), "5 sysex 2 f0 f7");
  EXPECT_EQ(tracks.event_total(), 6u);
  EXPECT_EQ(tracks.kept_total(), 5u);
}

// Every event but the first taking two bytes, the worst case a track's room
// is sized for: where blocks are mapped, two such tracks fill a block made for
// two exactly, and a third, larger one gets a block of its own. Where blocks
// come from the heap, each has one of its own, and an event written past its
// room is caught by the address checker.
TEST(DecodedTracks, WorstCaseTracksFillTheirRoomExactly) {
  // A program change with its status, then data bytes under running status.
  const auto two_byte_events = [](std::size_t count) {
    Bytes bytes = {0x00, 0xC5, 0x00};
    for (std::size_t i = 1; i < count; ++i) {
      bytes.push_back(0x00);
      bytes.push_back(static_cast<std::uint8_t>(i & 0x7F));
    }
    return bytes;
  };
  // 41 bytes: 20 events, the most that 41 bytes can hold.
  const Bytes forty = two_byte_events(20);
  ASSERT_EQ(forty.size(), 41u);
  EventDecoder decoder;
  DecodedTracks tracks;
  ASSERT_EQ(decode(tracks, decoder, forty, 2), 0);
  ASSERT_EQ(decode(tracks, decoder, forty, 1), 0);
  const Bytes larger = two_byte_events(200);
  ASSERT_EQ(decode(tracks, decoder, larger, 1), 0);
  EXPECT_EQ(tracks.event_count(0), forty.size() / 2);
  if (memory::blocks_are_mapped()) {
    EXPECT_EQ(tracks.events(1), tracks.events(0) + forty.size() / 2 + 1);
  }
  EXPECT_EQ(tracks.event_count(2), larger.size() / 2);
  for (std::size_t t = 0; t < 3; ++t) {
    const std::size_t count = tracks.event_count(t);
    EXPECT_EQ(tracks.events(t)[0].word, 0x00C5u) << t;
    EXPECT_EQ(tracks.events(t)[count - 1].word, 0x00C5u | ((count - 1) & 0x7F) << 8) << t;
    EXPECT_EQ(tracks.events(t)[count].time, kFinishedTime) << t;
  }
}

// The merge done the plain way: one scan of the tracks in
// index order per run of events at one time.
std::vector<std::string> reference_merge(const std::vector<std::vector<std::uint32_t>>& times,
                                         const std::vector<std::vector<std::string>>& texts) {
  std::vector<std::size_t> cursor(times.size(), 0);
  std::vector<bool> finished(times.size());
  for (std::size_t t = 0; t < times.size(); ++t) finished[t] = times[t].empty();
  std::vector<std::string> out;
  std::uint32_t previous = 0;
  while (true) {
    std::size_t candidate = times.size();
    for (std::size_t t = 0; t < times.size(); ++t) {
      if (finished[t] || times[t][cursor[t]] == kFinishedTime) continue;
      if (candidate == times.size() || times[t][cursor[t]] < times[candidate][cursor[candidate]]) {
        candidate = t;
      }
    }
    if (candidate == times.size()) break;
    const std::uint32_t time = times[candidate][cursor[candidate]];
    while (!finished[candidate] && times[candidate][cursor[candidate]] == time) {
      const std::string& text = texts[candidate][cursor[candidate]];
      if (!text.empty()) {
        out.push_back(std::to_string(time - previous) + text);
        previous = time;
      }
      if (++cursor[candidate] == times[candidate].size()) {
        --cursor[candidate];
        finished[candidate] = true;
      }
    }
  }
  return out;
}

// What the merge keeps of a decoded record, without its ticks: empty for a
// Meta event; controllers 7 and 10 as the kinds they become.
std::string kept_text(const midi::EventRecord& record) {
  if (record.kind == midi::Meta) return "";
  std::string text = midi_test::describe(record);
  text = text.substr(text.find(' '));
  if (record.kind != midi::ShortMessage || (record.message & 0xF0) != 0xB0) return text;
  const std::uint32_t controller = (record.message >> 8) & 0xFF;
  const std::string channelValue = " " + std::to_string(record.message & 0x0F) + " " +
                                   std::to_string((record.message >> 16) & 0xFF);
  if (controller == 7) return " volume" + channelValue;
  if (controller == 10) return " pan" + channelValue;
  return text;
}

// Random tracks, in numbers that give the tournament every depth from none
// to ten levels, with ties within and across tracks, deltas that wrap the
// running time, and events that land exactly on the finished time.
TEST(TrackMerge, EveryDepthMergesAsTheScanInIndexOrderWould) {
  std::mt19937 random(4242);
  const std::size_t trackCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 100, 513, 1024};
  for (const std::size_t trackCount : trackCounts) {
    for (int round = 0; round < 6; ++round) {
      std::vector<Bytes> tracks(trackCount);
      for (Bytes& track : tracks) {
        const int events = std::uniform_int_distribution<int>(0, 8)(random);
        std::uint32_t time = 0;
        for (int i = 0; i < events; ++i) {
          std::uint32_t delta = 0;
          switch (random() % 8) {
            case 0:
            case 1:
            case 2:
              delta = 0;
              break;
            case 3:
              delta = 0x7FFFFFFFu;  // two of them and a little wrap the time
              break;
            case 4:
              delta = kFinishedTime - time < 0x80000000u ? kFinishedTime - time : 1;
              break;
            default:
              delta = static_cast<std::uint32_t>(random() % 200);
              break;
          }
          time += delta;
          put_quantity(track, delta);
          const auto data = static_cast<std::uint8_t>(random() & 0x7F);
          switch (random() % 6) {
            case 0:
              track.insert(track.end(),
                           {0xB3, static_cast<std::uint8_t>(random() % 2 ? 7 : 10), data});
              break;
            case 1:
              track.insert(track.end(), {0xFF, 0x01, 0x01, data});
              break;
            case 2:
              track.insert(track.end(), {0xF0, 0x02, data, 0xF7});
              break;
            default:
              track.insert(track.end(), {0x91, data, 0x40});
              break;
          }
        }
      }

      EventDecoder stepwise;
      std::vector<std::vector<std::uint32_t>> times(trackCount);
      std::vector<std::vector<std::string>> texts(trackCount);
      for (std::size_t t = 0; t < trackCount; ++t) {
        std::uint32_t position = 0;
        std::uint32_t time = 0;
        const auto length = static_cast<std::uint32_t>(tracks[t].size());
        while (position < length) {
          midi::EventRecord record;
          ASSERT_EQ(stepwise.decode_event(record, tracks[t].data(), position, length), 0);
          time += record.ticks;
          times[t].push_back(time);
          texts[t].push_back(kept_text(record));
        }
      }

      EventDecoder decoder;
      DecodedTracks decoded;
      for (std::size_t t = 0; t < trackCount; ++t) {
        ASSERT_EQ(decode(decoded, decoder, tracks[t], trackCount - t), 0);
      }
      midi::EventList list;
      midi::merge_tracks(decoded, list);
      std::vector<std::string> got;
      for (const midi::EventRecord& event : list) got.push_back(midi_test::describe(event));
      ASSERT_EQ(got, reference_merge(times, texts)) << trackCount << " tracks, round " << round;
    }
  }
}

}  // namespace
