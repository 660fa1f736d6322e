// The process-wide platform: built from the table's rows at its first use,
// with the settings configured or found in the environment, and taken down
// by shutdown().

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "default/first_call_services.hpp"
#include "default/settings_rules.hpp"
#include "platform/announce.hpp"
#include "platform/audio_output.hpp"
#include "platform/backends.hpp"

namespace platform {

namespace {

// PATH with "-effects" before its extension, for the mixer's own file.
std::string effects_path(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? path.substr(0, dot) + "-effects" + path.substr(dot) : path + "-effects";
}

// Where the sound goes is news a quiet host is not told; what went wrong is
// said however quiet it is.
void tell(const std::string& line, bool warning = true) {
  if (!line.empty()) announce("platform: " + line, warning);
}

// The platform, torn down in the order that keeps every service alive while
// something can still call it: the timer thread first, so no callback runs
// on, then the outputs, then the clocks.
class Built {
 public:
  explicit Built(const Settings& chosen) : settings_(chosen) {
    system_ = build_backend(settings_.backend);
    if (system_.sim) originMs_ = system_.sim->now_ms();
    build_midi();
    build_sound();
  }

  ~Built() {
    system_.ownTimer.reset();
    if (system_.sim) {
      for (TimeFollower* follower : followers_) system_.sim->remove_follower(follower);
    }
    if (lastWord_) tell(lastWord_());
  }

  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;

  Services services() const { return Services{*midi_, *system_.timer, *system_.kernel, *sound_}; }
  const Settings& settings() const { return settings_; }
  sim::SimPlatform* simulated() const { return system_.sim.get(); }

 private:
  void follow(TimeFollower* follower) {
    system_.sim->add_follower(follower);
    followers_.push_back(follower);
  }

  BuiltMidiSink make_midi() {
    MidiSinkSetup setup;
    setup.clock = system_.clock;
    setup.sim = system_.sim.get();
    setup.originMs = originMs_;
    setup.destination = settings_.midiDestination;
    setup.audio = settings_.audio;
    setup.soundFont = settings_.soundFont;
    BuiltMidiSink made = build_midi_sink(settings_.midi, setup);
    tell(made.said, made.saidIsWarning);
    if (made.follower != nullptr) follow(made.follower);
    lastWord_ = std::move(made.lastWord);
    return made;
  }

  void build_midi() {
    if (row_of(settings_.midi).madeAtFirstCall) {
      ownMidi_ =
          std::make_unique<FirstCallMidiOut>([this] { return std::move(make_midi().owned); });
      midi_ = ownMidi_.get();
      return;
    }
    BuiltMidiSink made = make_midi();
    ownMidi_ = std::move(made.owned);
    midi_ = made.midi;
  }

  BuiltSoundDevice make_sound() {
    SoundDeviceSetup setup;
    std::string ignored;
    parse_audio_output(settings_.audio, setup.output, ignored);
    if (!setup.output.wavPath.empty()) setup.output.wavPath = effects_path(setup.output.wavPath);
    setup.sim = system_.sim.get();
    setup.resampler = settings_.resampler;
    BuiltSoundDevice made = build_sound_device(settings_.sound, setup);
    tell(made.said);
    if (made.follower != nullptr) follow(made.follower);
    return made;
  }

  void build_sound() {
    if (row_of(settings_.sound).madeAtFirstCall) {
      ownSound_ =
          std::make_unique<FirstCallDirectSound>([this] { return std::move(make_sound().owned); });
      sound_ = ownSound_.get();
      return;
    }
    BuiltSoundDevice made = make_sound();
    ownSound_ = std::move(made.owned);
    sound_ = made.sound;
  }

  const Settings settings_;
  SystemServices system_;
  std::uint64_t originMs_ = 0;  // virtual time when the platform was built
  std::unique_ptr<MidiOut> ownMidi_;
  MidiOut* midi_ = nullptr;
  std::unique_ptr<DirectSound> ownSound_;
  DirectSound* sound_ = nullptr;
  std::vector<TimeFollower*> followers_;
  std::function<std::string()> lastWord_;
};

struct Process {
  std::mutex mutex;
  bool configured = false;
  Settings settings;
  std::unique_ptr<Built> built;
};

Process& process() {
  static Process instance;
  return instance;
}

Built& built_locked(Process& p) {
  if (p.built) return *p.built;
  if (!p.configured) {
    std::string error;
    Settings fromEnvironment;
    if (!settings_from_environment(fromEnvironment, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
    }
    if (!consistent(fromEnvironment, &error)) {
      std::fprintf(stderr, "%s; using the defaults\n", error.c_str());
      fromEnvironment = Settings{};
    }
    p.settings = fromEnvironment;
    p.configured = true;
  }
  p.built = std::make_unique<Built>(p.settings);
  return *p.built;
}

}  // namespace

bool configure(const Settings& settings, std::string* error) {
  if (!consistent(settings, error)) return false;
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (p.built && !same(p.built->settings(), settings)) {
    say(error, "platform: already in use with other settings; configure before the plug-ins run");
    return false;
  }
  p.settings = settings;
  p.configured = true;
  return true;
}

Settings current_settings() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (p.built) return p.built->settings();
  if (p.configured) return p.settings;
  Settings fromEnvironment;
  settings_from_environment(fromEnvironment);
  return fromEnvironment;
}

Services default_services() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  return built_locked(p).services();
}

sim::SimPlatform* default_sim() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (!p.built && !p.configured) {
    Settings fromEnvironment;
    settings_from_environment(fromEnvironment);
    if (fromEnvironment.backend != Backend::Sim) return nullptr;
  }
  if (!p.built && p.settings.backend != Backend::Sim && p.configured) return nullptr;
  return built_locked(p).simulated();
}

void wait(std::uint32_t ms) {
  if (sim::SimPlatform* sim = default_sim()) {
    sim->advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void shutdown() {
  std::unique_ptr<Built> gone;
  {
    Process& p = process();
    std::lock_guard lock(p.mutex);
    gone = std::move(p.built);
  }
  // Torn down outside the lock: a timer callback finishing now may still ask
  // for the services it already holds, never for new ones.
}

}  // namespace platform
