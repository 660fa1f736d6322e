// `sonvel info FILE [--archive LOCATOR]`: a song as a person reads it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "sonvel/song_calls.hpp"
#include "sonvel/song_course.hpp"
#include "sonvel/song_options.hpp"
#include "sonvel/time_text.hpp"
#include "tools/command_line.hpp"
#include "tools/common_options.hpp"
#include "tools/file_origin.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kUsage = "info FILE [--archive LOCATOR]";
constexpr int kChannels = 16;

struct ChannelUse {
  std::uint32_t notes = 0;
  std::vector<unsigned> programs;  // in the order first used
  // Set by a volume or pan record as well, so a channel can be listed with 0 notes and no
  // programs.
  bool used = false;
};

// Goes through the events once and indexes by channel 0 to 15. Masking with 0x0F keeps each index
// inside the array whatever the record holds. Events that belong to no channel, such as tempo and
// system exclusive, are passed over without marking one.
std::array<ChannelUse, kChannels> channel_use(const midi::SongRecord& song) {
  std::array<ChannelUse, kChannels> channels{};
  for (std::uint32_t i = 0; i < song.eventCount; ++i) {
    const midi::EventRecord& event = song.events[i];
    std::size_t channel = 0;
    if (event.kind == midi::ChannelVolume) {
      channel = event.volume.channel & 0x0Fu;
    } else if (event.kind == midi::ChannelPan) {
      channel = event.pan.channel & 0x0Fu;
    } else if (event.kind == midi::ShortMessage && (event.message & 0x80u) != 0 &&
               (event.message & 0xF0u) != 0xF0u) {
      // For 0x643C93 the channel is 3, the status 0x90, the key 60 and the velocity 100: one more
      // note for index 3, which is printed as channel 4.
      channel = event.message & 0x0Fu;
      const std::uint32_t status = event.message & 0xF0u;
      const unsigned data1 = (event.message >> 8) & 0x7Fu;
      const unsigned data2 = (event.message >> 16) & 0x7Fu;
      // A note-on with velocity 0 is MIDI's other way to write a note-off, so it is not counted as
      // a note.
      if (status == 0x90u && data2 > 0) ++channels[channel].notes;
      if (status == 0xC0u) {
        std::vector<unsigned>& programs = channels[channel].programs;
        bool seen = false;
        // A linear search keeps the order of first use, and the list stays short: data1 is 7 bits,
        // so it holds at most 128 programs.
        for (const unsigned program : programs) seen = seen || program == data1;
        if (!seen) programs.push_back(data1);
      }
    } else {
      continue;
    }
    channels[channel].used = true;
  }
  return channels;
}

int run_info(int argc, char** argv) {
  sonvel_tool::SongOptions options;
  tools::CommandLine line(
      "sonvel", "info", "FILE [--archive LOCATOR]",
      "Loads FILE as the plug-in does and tells what it holds: its format and tracks,\n"
      "its time division (ticks a quarter note, or the SMPTE rate), how long it plays\n"
      "through its tempo map as the clock sends it (from the Play call to its last\n"
      "event), its tempo changes with their times, and for each channel it uses its\n"
      "notes and programs. Channels and programs are numbered from 1, as General MIDI\n"
      "numbers them. A song that does not load is told on stderr, with exit status 1.");
  tools::add_file_from_archive(line, &options.file, &options.locator);
  if (const auto exit = line.parse(argc, argv)) return *exit;

  sonvel_tool::SimSonvel simulated;
  midi::Sonvel& sonvel = simulated.sonvel;
  // The command line is passed along so that a failed load is reported there; past this point the
  // song is loaded and the lookup below can be dereferenced.
  if (!sonvel_tool::load_song(sonvel, options, &line)) return tools::kExitFailure;
  const midi::SongRecord& song = *sonvel.songs().find_song(sonvel_tool::kSongNumber);
  const tools::FileOrigin origin = sonvel_tool::origin_of(sonvel, options);
  // What is told of the song is gathered from its one event list as it
  // plays: only its tempo records are kept aside, with their times.
  const std::array<ChannelUse, kChannels> channels = channel_use(song);
  // Each event holds the ticks since the one before it, so their sum is the song's length in
  // ticks. It is kept in 64 bits because many 32-bit waits can add up past 32.
  std::uint64_t ticks = 0;
  for (std::uint32_t i = 0; i < song.eventCount; ++i) ticks += song.events[i].ticks;
  struct TempoAt {
    std::uint64_t ms;
    double bpm;
  };
  std::vector<TempoAt> tempos;
  // Outlives the single callback, so each event is looked at once, however often the callback
  // runs.
  std::uint32_t passed = 0;
  const sonvel_tool::SongCourse course =
      sonvel_tool::play_song_once(simulated, options, [&](std::uint64_t nowMs) {
        // The player's position tells how many events it has gone past. If passed is 3 and the
        // position has moved to 6, events 3, 4 and 5 are looked at now, and a tempo among them is
        // given this step's time. The second bound keeps the index inside the event list.
        for (; passed < sonvel.player().position && passed < song.eventCount; ++passed) {
          if (song.events[passed].kind == midi::Tempo) {
            tempos.push_back({nowMs, song.events[passed].bpm});
          }
        }
      });

  std::printf("file      %s, %s\n", options.file.c_str(), origin.where().c_str());
  std::printf("format    %u, %u track%s\n", unsigned{song.format}, unsigned{song.trackCount},
              song.trackCount == 1 ? "" : "s");
  // A frame rate other than 0 marks a song timed in SMPTE frames; otherwise its division counts
  // ticks a quarter note.
  if (song.smpteFps != 0) {
    std::printf("division  SMPTE, %u frames a second, %u ticks a frame\n", unsigned{song.smpteFps},
                unsigned{song.ticksPerFrame});
  } else {
    std::printf("division  %u ticks a quarter note\n", unsigned{song.ticksPerQuarter});
  }
  std::printf("events    %u after the merge, meta events dropped; %llu ticks\n", song.eventCount,
              static_cast<unsigned long long>(ticks));
  std::uint64_t notes = 0;
  for (const ChannelUse& channel : channels) notes += channel.notes;
  std::printf("notes     %llu\n", static_cast<unsigned long long>(notes));
  // A course that started but did not complete ran into the limit kLongestMs, so only that bound
  // is told. One that never started gets neither a length nor any tempo lines.
  if (course.complete) {
    std::printf("length    %s (%llu ms from the Play call to the last event)\n",
                sonvel_tool::minutes_seconds(course.totalMs).c_str(),
                static_cast<unsigned long long>(course.totalMs));
  } else if (course.started) {
    std::printf("length    more than a day: its waits run on past %llu hours\n",
                static_cast<unsigned long long>(sonvel_tool::kLongestMs / 3600000));
  }
  if (course.started) {
    for (const TempoAt& tempo : tempos) {
      std::printf("tempo     %s %.3f bpm\n", sonvel_tool::minutes_seconds(tempo.ms).c_str(),
                  tempo.bpm);
    }
    if (tempos.empty()) {
      // A tempo of 0 is dropped by the loader: a song that holds one plays at 120 too.
      std::printf("tempo     %.3f bpm, the player's own: the song sets no tempo above 0\n",
                  midi::kDefaultBpm);
    } else if (song.smpteFps != 0) {
      std::printf("          (tempo records do not apply to SMPTE time)\n");
    }
  }
  for (std::size_t channel = 0; channel < channels.size(); ++channel) {
    const ChannelUse& use = channels[channel];
    if (!use.used) continue;
    std::printf("channel   %zu: %u note%s", channel + 1, use.notes, use.notes == 1 ? "" : "s");
    if (!use.programs.empty()) {
      std::printf(", program%s", use.programs.size() == 1 ? "" : "s");
      // Programs are stored from 0 and shown from 1, so a stored 0 prints as 1.
      for (const unsigned program : use.programs) std::printf(" %u", program + 1);
    }
    std::printf("\n");
  }
  // Comes after the last use of song, which refers to a record reached through this instance.
  sonvel.exit();
  return tools::kExitSuccess;
}

const tools::CommandRegistration kInfo(
    "sonvel",
    {"info", kUsage, "tell what a song holds: format, division, length, tempo changes, channels",
     run_info});

}  // namespace
