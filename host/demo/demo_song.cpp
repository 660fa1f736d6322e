/*
 * Composes a twelve-bar song as five MIDI tracks and hands them to write_midi_file for encoding.
 * Times are absolute ticks, worked out as a bar's start plus steps within it. The chords and the
 * bass both read kProgression by bar, the melody reads kTune, and the drums follow rules on the
 * bar and eighth numbers. The track builders share no mutable state, so they can be changed one at
 * a time.
 */
#include "demo/demo_song.hpp"

#include <array>

#include "demo/midi_file_writer.hpp"

namespace demo {
namespace {

// An eighth comes to 240 ticks and a bar to 1920. The gaps of 20, 24 and 30 ticks taken off note
// lengths below are plain tick counts and do not scale with this value.
constexpr std::uint16_t kTicksPerQuarter = 480;
constexpr std::uint32_t kEighth = kTicksPerQuarter / 2;
constexpr std::uint32_t kBar = kTicksPerQuarter * 4;
constexpr int kBars = 12;
constexpr int kFasterFromBar = 8;  // counted from 0: the last four bars

// Channels as the MIDI messages number them: 9 is the tenth, the drums.
constexpr std::uint8_t kDrums = 9;
constexpr std::uint8_t kBass = 1;
constexpr std::uint8_t kChords = 2;
constexpr std::uint8_t kMelody = 3;

struct Chord {
  std::uint8_t bassKey;
  std::array<std::uint8_t, 3> keys;
};

// The upper voices are inverted so that they move little: from A minor to F, keys 57 and 60 stay
// and 64 rises to 65.
constexpr Chord kC{36, {60, 64, 67}};
constexpr Chord kAm{33, {57, 60, 64}};
constexpr Chord kF{29, {57, 60, 65}};
constexpr Chord kG{31, {59, 62, 67}};

constexpr std::array<Chord, kBars> kProgression{kC, kAm, kF, kG, kC, kAm, kF, kG, kF, kG, kAm, kC};

// Start and length count eighths within the bar, so {4, 2, 67} begins 960 ticks in. A length must
// be at least 1, since melody() takes 24 ticks off it in unsigned arithmetic.
struct MelodyNote {
  std::uint8_t startEighth;
  std::uint8_t lengthEighths;
  std::uint8_t key;
};

// The tune enters at bar 5; one list per bar, on a grid of eighths.
const std::vector<std::vector<MelodyNote>> kTune = {
    {},
    {},
    {},
    {},
    {{0, 2, 76}, {2, 1, 74}, {3, 1, 72}, {4, 2, 67}, {6, 2, 72}},
    {{0, 3, 69}, {3, 1, 72}, {4, 2, 76}, {6, 2, 74}},
    {{0, 2, 72}, {2, 2, 69}, {4, 1, 65}, {5, 1, 67}, {6, 2, 69}},
    {{0, 4, 71}, {4, 2, 74}, {6, 2, 67}},
    {{0, 2, 77}, {2, 2, 76}, {4, 2, 74}, {6, 2, 72}},
    {{0, 2, 74}, {2, 1, 71}, {3, 1, 72}, {4, 4, 74}},
    {{0, 2, 76}, {2, 2, 72}, {4, 2, 69}, {6, 2, 71}},
    {{0, 8, 72}},
};

// Whole microseconds, rounded down: 120 gives 500000 and 140 gives 428571.
constexpr std::uint32_t microseconds_per_quarter(std::uint32_t bpm) { return 60000000u / bpm; }

MidiTrack conductor() {
  MidiTrack track;
  track.name("demo song");
  track.meta(0, 0x58, {4, 2, 24, 8});  // 4/4
  track.tempo(0, microseconds_per_quarter(120));
  track.tempo(kFasterFromBar * kBar, microseconds_per_quarter(140));
  return track;
}

MidiTrack drums() {
  MidiTrack track;
  track.name("drums");
  track.program(0, kDrums, 0);
  track.controller(0, kDrums, 7, 110);
  track.controller(0, kDrums, 10, 64);
  constexpr std::uint8_t kick = 36, snare = 38, closedHat = 42, openHat = 46, crash = 49;
  constexpr std::uint32_t hit = kEighth / 2;
  for (int bar = 0; bar < kBars; ++bar) {
    std::uint32_t start = static_cast<std::uint32_t>(bar) * kBar;
    if (bar % 4 == 0) {
      track.note(start, kEighth * 4, kDrums, crash, 100);
    }
    bool last = bar == kBars - 1;
    for (std::uint32_t eighth = 0; eighth < 8; ++eighth) {
      std::uint32_t at = start + eighth * kEighth;
      if (last && eighth > 0) {
        break;  // the final bar rings out on its downbeat
      }
      // Bars 3, 7 and 11 pass this test, but bar 11 breaks off after its first eighth, so the open
      // hats sound in bars 3 and 7.
      bool fill = bar % 4 == 3 && eighth >= 6;
      track.note(at, hit, kDrums, fill ? openHat : closedHat, eighth % 2 == 0 ? 84 : 60);
      if (eighth == 0 || eighth == 4 || (bar % 2 == 1 && eighth == 5)) {
        track.note(at, hit, kDrums, kick, 112);
      }
      if (eighth == 2 || eighth == 6 || (fill && eighth == 7)) {
        track.note(at, hit, kDrums, snare, eighth == 7 ? 80 : 104);
      }
    }
  }
  return track;
}

MidiTrack bass() {
  MidiTrack track;
  track.name("bass");
  track.program(0, kBass, 33);  // fingered electric bass
  track.controller(0, kBass, 7, 100);
  track.controller(0, kBass, 10, 52);
  for (int bar = 0; bar < kBars; ++bar) {
    std::uint32_t start = static_cast<std::uint32_t>(bar) * kBar;
    std::uint8_t root = kProgression[static_cast<std::size_t>(bar)].bassKey;
    if (bar == kBars - 1) {
      track.note(start, kBar, kBass, root, 100);
      break;
    }
    for (std::uint32_t eighth = 0; eighth < 8; ++eighth) {
      auto key = static_cast<std::uint8_t>(eighth == 6 ? root + 12 : root);
      // A 220-tick note leaves 20 ticks of silence before the next one, which often strikes the
      // same key.
      track.note(start + eighth * kEighth, kEighth - 20, kBass, key, eighth % 4 == 0 ? 104 : 84);
    }
  }
  return track;
}

MidiTrack chords() {
  MidiTrack track;
  track.name("chords");
  track.program(0, kChords, 4);  // electric piano
  track.controller(0, kChords, 7, 72);
  track.controller(0, kChords, 10, 76);
  for (int bar = 0; bar < kBars; ++bar) {
    std::uint32_t start = static_cast<std::uint32_t>(bar) * kBar;
    const Chord& chord = kProgression[static_cast<std::size_t>(bar)];
    bool last = bar == kBars - 1;
    for (std::uint32_t half = 0; half < (last ? 1u : 2u); ++half) {
      for (std::uint8_t key : chord.keys) {
        track.note(start + half * kBar / 2, last ? kBar : kBar / 2 - 30, kChords, key,
                   half == 0 ? 76 : 64);
      }
    }
  }
  // In the faster part the chords drift from the left to the right.
  for (std::uint32_t step = 0; step <= 16; ++step) {
    // Seventeen steps a quarter apart move the pan from 30 to 94, the last at tick 23040, where
    // the song ends.
    track.controller(kFasterFromBar * kBar + step * kBar / 4, kChords, 10,
                     static_cast<std::uint8_t>(30 + step * 4));
  }
  return track;
}

MidiTrack melody() {
  MidiTrack track;
  track.name("melody");
  track.program(0, kMelody, 73);  // flute
  track.controller(0, kMelody, 7, 0);
  track.controller(0, kMelody, 10, 48);
  // A short swell into the tune's entry at bar 5.
  for (std::uint32_t step = 0; step <= 10; ++step) {
    // Volume climbs from 0 to 110 in steps of 192 ticks and reaches the top at tick 7680, together
    // with the first note. The writer keeps insertion order within a tick, so these controllers
    // and the later program change have to be added before the notes.
    track.controller(3 * kBar + step * kBar / 10, kMelody, 7, static_cast<std::uint8_t>(step * 11));
  }
  track.program(kFasterFromBar * kBar, kMelody, 80);  // square lead for the faster part
  for (std::size_t bar = 0; bar < kTune.size(); ++bar) {
    std::uint32_t start = static_cast<std::uint32_t>(bar) * kBar;
    for (const MelodyNote& note : kTune[bar]) {
      track.note(start + note.startEighth * kEighth, note.lengthEighths * kEighth - 24, kMelody,
                 note.key, 96);
    }
  }
  return track;
}

}  // namespace

std::vector<std::uint8_t> compose_demo_song() {
  // The conductor track goes first, where readers of a format-1 file look for the tempo map.
  return write_midi_file({conductor(), drums(), bass(), chords(), melody()}, kTicksPerQuarter,
                         true);
}

}  // namespace demo
