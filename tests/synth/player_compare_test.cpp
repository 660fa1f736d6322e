#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "midi/sonvel_instance.hpp"
#include "platform/sim_platform.hpp"
#include "synth/synth_midi_out.hpp"
#include "tests/synth/audio_analysis.hpp"

namespace {

using platform::synth::OfflineSynth;

constexpr std::uint16_t kTicksPerQuarter = 480;

// A Standard MIDI File built from events at absolute ticks. Every event is
// written with its status byte: FluidSynth's own file player mishandles
// running status that follows a meta event.
class SmfBuilder {
 public:
  explicit SmfBuilder(std::size_t tracks) : tracks_(tracks) {}
  void add(std::size_t track, std::uint32_t tick, std::vector<std::uint8_t> bytes) {
    tracks_[track].emplace(tick, std::move(bytes));
  }
  void tempo(std::uint32_t tick, std::uint32_t microsPerQuarter) {
    add(0, tick,
        {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
         static_cast<std::uint8_t>(microsPerQuarter >> 8),
         static_cast<std::uint8_t>(microsPerQuarter)});
    tempi_[tick] = microsPerQuarter;
  }
  // The exact time of a tick by the tempo map, in ms.
  double exact_ms(std::uint32_t tick) const {
    double ms = 0.0;
    std::uint32_t at = 0;
    double microsPerQuarter = 500000.0;
    for (const auto& [changeTick, micros] : tempi_) {
      if (changeTick >= tick) break;
      ms += (changeTick - at) * microsPerQuarter / 1000.0 / kTicksPerQuarter;
      at = changeTick;
      microsPerQuarter = micros;
    }
    return ms + (tick - at) * microsPerQuarter / 1000.0 / kTicksPerQuarter;
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    put16(file, static_cast<std::uint16_t>(tracks_.size()));
    put16(file, kTicksPerQuarter);
    for (const auto& track : tracks_) {
      std::vector<std::uint8_t> body;
      std::uint32_t last = 0;
      for (const auto& [tick, event] : track) {
        put_vlq(body, tick - last);
        body.insert(body.end(), event.begin(), event.end());
        last = tick;
      }
      body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
      file.insert(file.end(), {'M', 'T', 'r', 'k'});
      put16(file, static_cast<std::uint16_t>(body.size() >> 16));
      put16(file, static_cast<std::uint16_t>(body.size()));
      file.insert(file.end(), body.begin(), body.end());
    }
    return file;
  }

 private:
  static void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  static void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 5> groups{};
    std::size_t count = 0;
    do {
      groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
  }

  std::vector<std::multimap<std::uint32_t, std::vector<std::uint8_t>>> tracks_;
  std::map<std::uint32_t, std::uint32_t> tempi_;
};

struct Song {
  std::vector<std::uint8_t> file;
  std::vector<double> noteExactMs;  // every note-on, in time order
};

// About 35 s in three tracks: a tempo map with four changes, a note on every
// beat, alternating between two channels (each note short, so its onset
// stands clear of the one before), and a dense run of controller changes on a
// channel that plays nothing, so that the player's rounding builds up.
Song make_song() {
  SmfBuilder smf(4);
  smf.tempo(0, 500000);                            // 120 bpm
  smf.tempo(16 * kTicksPerQuarter, 666667);        // 90
  smf.tempo(28 * kTicksPerQuarter, 400000);        // 150
  smf.tempo(48 * kTicksPerQuarter + 240, 600000);  // 100, half a beat in
  smf.tempo(62 * kTicksPerQuarter, 461538);        // 130
  smf.add(1, 0, {0xC0, 0});
  smf.add(2, 0, {0xC1, 11});
  constexpr std::uint32_t kBeats = 76;
  Song song;
  for (std::uint32_t beat = 0; beat < kBeats; ++beat) {
    std::size_t track = 1 + beat % 2;
    auto channel = static_cast<std::uint8_t>(beat % 2);
    auto key = static_cast<std::uint8_t>(55 + beat % 17);
    std::uint32_t tick = beat * kTicksPerQuarter;
    smf.add(track, tick, {static_cast<std::uint8_t>(0x90 | channel), key, 110});
    smf.add(track, tick + kTicksPerQuarter / 4,
            {static_cast<std::uint8_t>(0x80 | channel), key, 0});
    song.noteExactMs.push_back(smf.exact_ms(tick));
  }
  for (std::uint32_t tick = 0; tick < kBeats * kTicksPerQuarter; tick += 40) {
    smf.add(3, tick, {0xB5, 1, static_cast<std::uint8_t>(tick / 40 % 128)});
  }
  song.file = smf.bytes();
  return song;
}

std::string write_temp(const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("synth_compare_" + std::to_string(::getpid()) + ".mid");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Plays the file with our player on a simulated platform whose MIDI output is
// `midi` (the recorder when null); gives the platform's MIDI record and keeps
// the clock running `tailMs` after the song ends.
std::vector<platform::sim::MidiRecord> play_ours(const std::string& path, OfflineSynth* synth,
                                                 std::uint64_t tailMs, std::uint64_t* playMs) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services_with(synth, nullptr);
  midi::Sonvel sonvel(services);
  EXPECT_EQ(sonvel.init(), SONVEL_INIT_OPENED);
  char locator[1] = {'\0'};
  EXPECT_EQ(sonvel.load(path.c_str(), 1, locator), 0);
  *playMs = sim.now_ms();
  if (synth != nullptr) {
    synth->set_origin(*playMs);
    sim.add_follower(synth);
  }
  EXPECT_EQ(sonvel.play(1, 0, 1), 0);
  while (sonvel.player().load_state() != midi::Stopped) sim.advance(1);
  sim.advance(tailMs);
  EXPECT_EQ(sonvel.exit(), 0);
  if (synth != nullptr) sim.remove_follower(synth);
  return sim.midi_log();
}

// FluidSynth's own file player, timed by the samples it renders, as fast as
// the machine goes.
std::vector<std::int16_t> play_fluidsynths(const std::vector<std::uint8_t>& file,
                                           std::uint64_t tailMs) {
  std::string error;
  std::string soundFont = platform::synth::find_sound_font("", &error);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_synth_t* synth = new_fluid_synth(settings);
  EXPECT_NE(fluid_synth_sfload(synth, soundFont.c_str(), 1), FLUID_FAILED);
  fluid_player_t* player = new_fluid_player(synth);
  EXPECT_EQ(fluid_player_add_mem(player, file.data(), file.size()), FLUID_OK);
  fluid_player_play(player);
  std::vector<std::int16_t> rendered;
  std::array<float, 128> block{};
  auto render_block = [&] {
    fluid_synth_write_float(synth, 64, block.data(), 0, 2, block.data(), 1, 2);
    for (float sample : block) {
      rendered.push_back(
          static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)));
    }
  };
  while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) render_block();
  for (std::uint64_t frames = 0; frames < tailMs * 441 / 10; frames += 64) render_block();
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return rendered;
}

TEST(SynthAgainstFluidSynthsPlayer, NoteOnsetsAgreeOverTheWholeSong) {
  const Song song = make_song();
  const std::string path = write_temp(song.file);

  // When our player sent each note-on, from the Play call.
  std::uint64_t playMs = 0;
  std::vector<double> sentMs;
  for (const auto& record : play_ours(path, nullptr, 0, &playMs)) {
    bool noteOn = record.kind == platform::sim::MidiRecord::Kind::Short &&
                  (record.message & 0xF0u) == 0x90u && (record.message >> 16 & 0x7Fu) != 0;
    if (noteOn) sentMs.push_back(static_cast<double>(record.timeMs - playMs));
  }
  ASSERT_EQ(sentMs.size(), song.noteExactMs.size());

  OfflineSynth::Options options;
  options.keepSamples = true;
  OfflineSynth ours(options);
  ASSERT_EQ(ours.error(), "");
  play_ours(path, &ours, 1000, &playMs);
  std::filesystem::remove(path);
  const std::vector<double> ourOnsets = synth_test::onsets_ms(ours.samples());
  const std::vector<double> theirOnsets = synth_test::onsets_ms(play_fluidsynths(song.file, 1000));
  ASSERT_EQ(ourOnsets.size(), song.noteExactMs.size());
  ASSERT_EQ(theirOnsets.size(), song.noteExactMs.size());

  // The two players differ by design. Ours begins with the device reset
  // (125 ms) and the 10 ms start delay, skips the rest at the end of a loop,
  // and rounds each record's wait on its own, so over many records it drifts
  // from the exact time line (ahead where the rounding goes down, behind where
  // it goes up: up to about 100 ms over 30 s). FluidSynth's player keeps the
  // exact time line from its first sample. Its onsets are therefore moved by
  // that designed difference, our send time of each note-on less the note's
  // exact time by the tempo map, before the two renderings are compared.
  double largestDesigned = 0.0;
  for (std::size_t i = 0; i < ourOnsets.size(); ++i) {
    const double designed = sentMs[i] - song.noteExactMs[i];
    largestDesigned =
        std::max(largestDesigned, std::abs(designed - (sentMs[0] - song.noteExactMs[0])));
    EXPECT_NEAR(ourOnsets[i], theirOnsets[i] + designed, 5.0)
        << "note " << i << " due at " << song.noteExactMs[i] << " ms, sent at " << sentMs[i];
  }
  // The song is built so that the rounding shows: the comparison would not
  // hold without the mapping.
  EXPECT_GT(largestDesigned, 20.0);
}

}  // namespace
