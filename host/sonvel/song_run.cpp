#include "sonvel/song_run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/sim_platform.hpp"

namespace sonvel_tool {

const char* const kSongOptionsHelp =
    "  --loop             play the song in a loop\n"
    "  --resolution N     the timer resolution in ms (default 1)\n"
    "  --tempo N          beats per minute added to the song's tempo\n"
    "  --volume N         master volume, 0 to 128\n"
    "  --pan N            master pan, -127 to 127\n"
    "  --archive LOCATOR  the packed archive, as \"path,offset\"\n"
    "  --soundfont PATH   the synth's sound font (default: the system's General MIDI one)\n";

std::optional<long long> parse_number(const char* text, long long low, long long high) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

bool take_song_option(int argc, char** argv, int* index, SongOptions* options, std::string* error) {
  const std::string_view arg = argv[*index];
  if (arg == "--loop") {
    options->loop = true;
    return true;
  }
  const bool known = arg == "--resolution" || arg == "--tempo" || arg == "--volume" ||
                     arg == "--pan" || arg == "--archive" || arg == "--soundfont";
  if (!known) return false;
  if (*index + 1 >= argc) {
    *error = std::string(arg) + " needs a value";
    return true;
  }
  const char* value = argv[++*index];
  if (arg == "--archive") {
    options->locator = value;
    return true;
  }
  if (arg == "--soundfont") {
    options->soundFont = value;
    return true;
  }
  const auto number = parse_number(value, INT32_MIN, INT32_MAX);
  if (!number) {
    *error = std::string(arg) + " wants a whole number, not '" + value + "'";
    return true;
  }
  auto whole = static_cast<std::int32_t>(*number);
  if (arg == "--resolution") options->resolution = whole;
  if (arg == "--tempo") options->tempo = whole;
  if (arg == "--volume") options->volume = whole;
  if (arg == "--pan") options->pan = whole;
  return true;
}

bool start_song(midi::Sonvel& sonvel, const SongOptions& options, const char* tool) {
  if (sonvel.init() != midi::kInitOpened) {
    if (tool != nullptr) std::fprintf(stderr, "%s: the MIDI device did not open\n", tool);
    return false;
  }
  // The loader may cut the locator at its comma, so it gets a text of its own.
  std::vector<char> locator(options.locator.begin(), options.locator.end());
  locator.push_back('\0');
  if (const std::int32_t loaded = sonvel.load(options.file.c_str(), 1, locator.data());
      loaded != 0) {
    if (tool == nullptr) return false;
    std::fprintf(stderr, "%s: loading %s failed with %d (%s)\n", tool, options.file.c_str(), loaded,
                 loaded == -7 ? "no such file, or not a Standard MIDI File"
                              : "a track chunk is short or malformed");
    return false;
  }
  if (options.volume) sonvel.volume(*options.volume);
  if (options.pan) sonvel.pan(*options.pan);
  if (options.tempo) sonvel.tempo(*options.tempo);
  if (const std::int32_t played = sonvel.play(1, options.loop ? 1 : 0, options.resolution);
      played != 0) {
    if (tool != nullptr) std::fprintf(stderr, "%s: play failed with %d\n", tool, played);
    return false;
  }
  return true;
}

double SongTimeline::bpm_at(std::uint64_t ms) const {
  double bpm = midi::kDefaultBpm;
  for (const Tempo& change : tempi) {
    if (change.fromMs > ms) break;
    bpm = change.bpm;
  }
  return bpm;
}

std::optional<SongTimeline> simulate_song(const SongOptions& options) {
  platform::sim::SimPlatform sim;
  platform::Services services = sim.services();
  midi::Sonvel sonvel(services);
  SongOptions once = options;
  once.loop = false;
  const std::uint64_t playMs = sim.now_ms();
  // Nothing of this run is shown: the real run reports any failure.
  if (!start_song(sonvel, once, nullptr)) return std::nullopt;
  SongTimeline timeline;
  // A day of virtual time bounds a song whose waits never end.
  constexpr std::uint64_t kLongestMs = 24ull * 3600 * 1000;
  double bpm = midi::kDefaultBpm;
  while (sonvel.player().load_state() != midi::Stopped && sim.now_ms() - playMs < kLongestMs) {
    sim.advance(1);
    // The clock runs on this thread here, so its record can be read between
    // firings.
    if (sonvel.player().currentBpm != bpm) {
      bpm = sonvel.player().currentBpm;
      timeline.tempi.push_back({sim.now_ms() - playMs, bpm});
    }
  }
  const auto& log = sim.midi_log();
  for (auto record = log.rbegin(); record != log.rend(); ++record) {
    if (record->kind == platform::sim::MidiRecord::Kind::Short ||
        record->kind == platform::sim::MidiRecord::Kind::Long) {
      timeline.totalMs = record->timeMs - playMs;
      break;
    }
  }
  sonvel.exit();
  return timeline;
}

std::string minutes_seconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms / 100 % 10));
  return text;
}

}  // namespace sonvel_tool
