/*
 * Compares the loader's merge with a simple model on random files. Each round decodes the tracks
 * one after another with a single decoder, turns deltas into absolute times, drops meta events and
 * sorts by time and track. The same tracks are then loaded as a format 1 file, and the record must
 * match the model event by event, in both deltas and contents. Both sides use the same kind of
 * decoder, so this tests the merging and the rewriting of controllers, not the decoding itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "midi/event_decoder.hpp"
#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "smf_fixture.hpp"

namespace {

using midi_test::Bytes;
using midi_test::put_quantity;

// A track of random events: notes with and without running status, control
// changes (7 and 10 among them), pitch bends, program changes, text, tempo and
// sysex, with many zero deltas so that times tie within and across tracks.
Bytes random_track(std::mt19937& random) {
  Bytes track;
  const int count = std::uniform_int_distribution<int>(0, 60)(random);
  std::uint8_t status = 0;
  for (int i = 0; i < count; ++i) {
    // Three deltas in four are zero. The others reach 300, so those above 127 also exercise
    // two-byte quantities.
    const int delta = std::uniform_int_distribution<int>(0, 3)(random) == 0
                          ? std::uniform_int_distribution<int>(0, 300)(random)
                          : 0;
    put_quantity(track, static_cast<std::uint32_t>(delta));
    const auto data = static_cast<std::uint8_t>(random() & 0x7F);
    const auto channel = static_cast<std::uint8_t>(random() & 0x0F);
    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
      case 0:
      case 1:
        // Running status is used only after a 90 or B0 status written in this track, both of which
        // take two data bytes. After C0 the second byte would be read as the next delta. When the
        // status is B0, data is the controller number and may itself be 7 or 10.
        if (status >= 0x80 && status < 0xC0) {
          track.insert(track.end(), {data, 0x40});  // running status
          break;
        }
        status = static_cast<std::uint8_t>(0x90 | channel);
        track.insert(track.end(), {status, data, 0x40});
        break;
      case 2: {
        static const std::uint8_t controllers[] = {7, 10, 11, 64};
        status = static_cast<std::uint8_t>(0xB0 | channel);
        track.insert(track.end(), {status, controllers[random() % 4], data});
        break;
      }
      case 3:
        status = static_cast<std::uint8_t>(0xE0 | channel);
        track.insert(track.end(), {status, data, 0x40});
        break;
      case 4:
        status = static_cast<std::uint8_t>(0xC0 | channel);
        track.insert(track.end(), {status, data});
        break;
      case 5:
        track.insert(track.end(), {0xFF, 0x01, 0x02, 'h', 'i'});
        break;
      case 6:
        track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, data});
        break;
      default:
        track.insert(track.end(), {0xF0, 0x03, 0x43, data, 0xF7});
        break;
    }
  }
  // Even with no random events a track has these four bytes, so its chunk is never of length 0.
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  return track;
}

// One event of the model. Time is absolute, counted in ticks from the start of its track, because
// deltas of different tracks cannot be compared.
struct Decoded {
  std::uint32_t time;
  std::size_t track;
  std::size_t order;
  std::string text;  // described with its time since the start of the track as ticks
};

TEST(MergeProperty, OrderedByTimeThenTrackThenFileOrderAndAPermutationOfTheDecodedEvents) {
  // The fixed seed repeats the same files on every run with the same standard library; the
  // distributions may give other values under another one.
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    std::vector<Bytes> tracks(std::uniform_int_distribution<std::size_t>(1, 16)(random));
    for (Bytes& track : tracks) track = random_track(random);

    // What decoding alone gives, track by track with one running status.
    midi::EventDecoder decoder;
    std::vector<Decoded> expected;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      std::uint32_t position = 0;
      std::uint32_t time = 0;
      const auto length = static_cast<std::uint32_t>(tracks[t].size());
      // decode_event moves position past the event it has read, which is what ends this loop.
      for (std::size_t order = 0; position < length; ++order) {
        midi::EventRecord record;
        ASSERT_EQ(decoder.decode_event(record, tracks[t].data(), position, length), 0);
        // Added before the kind is looked at: a dropped meta event still moves the time of what
        // follows it.
        time += record.ticks;
        // Makes the text begin with 0, the same form the loaded event is brought into below.
        record.ticks = 0;
        if (record.kind != midi::Meta)
          expected.push_back({time, t, order, midi_test::describe(record)});
      }
    }
    // Times never fall within a track, as 60 deltas of at most 300 cannot wrap, so sorting gives
    // the same order as a merge. Events equal in time and track keep the file order in which they
    // were pushed, which is why the sort must be stable.
    std::stable_sort(expected.begin(), expected.end(), [](const Decoded& a, const Decoded& b) {
      return a.time != b.time ? a.time < b.time : a.track < b.track;
    });

    platform::sim::SimPlatform sim;
    platform::Services services = sim.services();
    // A new plug-in each round, so its running status starts where the model's fresh decoder does.
    midi::Sonvel sonvel(services);
    midi_test::TempDir dir;
    char locator[] = "";
    const std::string path = dir.write("merge.mid", midi_test::smf_file(1, tracks));
    ASSERT_EQ(sonvel.load(path.c_str(), 1, locator), 0);
    const midi::SongRecord& song = sonvel.songs()[0];
    ASSERT_EQ(song.eventCount, expected.size()) << "round " << round;

    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const midi::EventRecord& event = song.events[i];
      ASSERT_EQ(event.ticks, expected[i].time - previous) << "round " << round << " event " << i;
      previous = expected[i].time;
      // Compare the payload only; controllers 7 and 10 are checked by kind.
      std::string text = midi_test::describe(event);
      // Replaces the delta, already checked above, by 0 and leaves the rest of the text alone.
      text = "0" + text.substr(text.find(' '));
      std::string want = expected[i].text;
      // The decoder alone reports controllers 7 and 10 as short messages, while the loader turns
      // them into kinds of their own. The short form is rebuilt here for the comparison: volume
      // 100 on channel 3 becomes "0 short b3 07 64".
      if (event.kind == midi::ChannelVolume || event.kind == midi::ChannelPan) {
        const char* name = event.kind == midi::ChannelVolume ? "volume" : "pan";
        const std::uint8_t channel =
            event.kind == midi::ChannelVolume ? event.volume.channel : event.pan.channel;
        const int value = event.kind == midi::ChannelVolume ? event.volume.value : event.pan.value;
        char bytes[32];
        std::snprintf(bytes, sizeof bytes, "0 short %02x %02x %02x", 0xB0 | channel,
                      event.kind == midi::ChannelVolume ? 7 : 10, value);
        EXPECT_EQ(want, bytes) << "round " << round << " event " << i << " " << name;
      } else {
        EXPECT_EQ(text, want) << "round " << round << " event " << i;
      }
    }
  }
}

}  // namespace
