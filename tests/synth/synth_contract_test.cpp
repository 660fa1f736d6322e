// The device contract on the synth, both ways it runs, and on a synth that
// found no sound font (no driver).

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "synth/synth_midi_out.hpp"
#include "tests/support/midi_out_contract.hpp"

namespace {

using midi_contract::MidiOutContract;
using midi_contract::Sink;
using midi_contract::Subject;
using platform::synth::OfflineSynth;
using platform::synth::RealtimeSynth;

std::unique_ptr<Subject> offline_synth() {
  return midi_contract::holding(std::make_unique<OfflineSynth>(OfflineSynth::Options{}));
}

// Written to a file of its own, which goes with it: nothing is heard.
std::unique_ptr<Subject> realtime_synth() {
  struct Removed {
    std::string path;
    explicit Removed(std::string file) : path(std::move(file)) {}
    Removed(Removed&& other) noexcept : path(std::move(other.path)) { other.path.clear(); }
    ~Removed() {
      if (!path.empty()) std::remove(path.c_str());
    }
  };
  Removed file(testing::TempDir() + "contract-" + std::to_string(getpid()) + ".wav");
  platform::synth::RealtimeSettings settings;
  settings.target = platform::synth::AudioTarget::WavFile;
  settings.wavPath = file.path;
  return midi_contract::holding(std::make_unique<RealtimeSynth>(settings), std::move(file));
}

std::unique_ptr<Subject> synth_without_sound_font() {
  OfflineSynth::Options options;
  options.synth.soundFont = "/nowhere/none.sf2";
  return midi_contract::holding(std::make_unique<OfflineSynth>(options));
}

INSTANTIATE_TEST_SUITE_P(
    Synth, MidiOutContract,
    testing::Values(Sink{"offline", offline_synth}, Sink{"realtime", realtime_synth},
                    Sink{"without_sound_font", synth_without_sound_font, false}),
    midi_contract::sink_name);

}  // namespace
