// Linux's own rows: the real clock, timer and kernel, the synth and the mixer.

#include <exception>
#include <memory>

#include "backends/builders.hpp"
#include "midi_sinks/midi_sinks.hpp"
#include "mixer/mixer_sound.hpp"
#include "platform/sim_platform.hpp"
#include "real/real_platform.hpp"
#include "synth/synth_midi_out.hpp"

namespace platform::backends {

SystemServices build_real() {
  SystemServices services;
  services.ownClock = std::make_unique<real::MonotonicClock>();
  services.ownTimer = std::make_unique<real::RealTimer>();
  services.ownKernel = std::make_unique<real::RealKernel>();
  services.clock = services.ownClock.get();
  services.timer = services.ownTimer.get();
  services.kernel = services.ownKernel.get();
  return services;
}

// On a simulated clock the synth starts with the silence of the time that
// passed before, so its file keeps one time line with the mixer's.
BuiltMidiSink build_synth(const MidiSinkSetup& setup) {
  AudioOutput audio;
  std::string ignored;
  parse_audio_output(setup.audio, audio, ignored);
  synth::SynthSettings synthSettings;
  synthSettings.soundFont = setup.soundFont;
  synthSettings.gain = setup.gain;
  BuiltMidiSink built;
  if (setup.sim != nullptr) {
    synth::OfflineSynth::Options options;
    options.synth = synthSettings;
    options.wavPath = audio.wavPath;
    options.originMs = setup.originMs;
    auto offline = std::make_unique<synth::OfflineSynth>(options);
    built.said = offline->error();
    built.ready = offline->error().empty();
    offline->advance_to(setup.sim->now_ms());
    synth::OfflineSynth* kept = offline.get();
    built.follower = kept;
    built.lastWord = [kept] {
      std::string error;
      return kept->finish(&error) ? std::string() : error;
    };
    built.rendersAudio = true;
    built.midi = kept;
    built.owned = std::move(offline);
    return built;
  }
  if (!audio.device && audio.wavPath.empty()) {
    // Rendering in real time into nothing would only cost the machine.
    built.owned = sinks::make_null_midi_out();
    built.midi = built.owned.get();
    return built;
  }
  synth::RealtimeSettings realtime;
  realtime.synth = synthSettings;
  realtime.clock = setup.clock;
  synth::set_output(realtime, audio);
  auto live = std::make_unique<synth::RealtimeSynth>(realtime);
  built.said = live->description();
  built.saidIsWarning = live->warns();
  built.ready = live->error().empty();
  built.rendersAudio = true;
  built.midi = live.get();
  built.owned = std::move(live);
  return built;
}

// On a simulated clock the mixer counts its frames from time 0, so it catches
// up at once with the time that passed before.
BuiltSoundDevice build_mixer(const SoundDeviceSetup& setup) {
  std::unique_ptr<mixer::MixerSound> made;
  BuiltSoundDevice built;
  try {
    made = mixer::make_mixer_sound(
        setup.output, setup.sim != nullptr ? mixer::Pacing::Followed : mixer::Pacing::RealTime,
        setup.resampler);
  } catch (const std::exception& failure) {
    built.said = std::string("mixer: ") + failure.what() + "; no sound device";
  }
  if (!made) {
    built.owned = std::make_unique<NoSoundDevice>();
    built.sound = built.owned.get();
    return built;
  }
  if (setup.sim != nullptr) {
    made->advance_to(setup.sim->now_ms());
    built.follower = made.get();
  }
  built.sound = made.get();
  built.owned = std::move(made);
  return built;
}

}  // namespace platform::backends
