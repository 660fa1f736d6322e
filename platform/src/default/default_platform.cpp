/*
 * Keeps one platform for the whole process and hands its MIDI output, timer, kernel and sound
 * device to callers. Settings come from configure or, failing that, from environment variables,
 * and stand fixed from the first use until shutdown. The first call that needs the platform runs
 * the backend's builder, then the MIDI sink's, then the sound device's. The synth, the ports and
 * the mixer are only wrapped at that point and come into being at their own first call. One mutex
 * guards the settings and the built platform, while teardown runs outside it.
 */
#include "platform/default_platform.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "default/first_call_services.hpp"
#include "platform/announce.hpp"
#include "platform/audio_output.hpp"
#include "platform/midi_ports.hpp"
#include "platform/midi_sinks.hpp"
#include "platform/recording_midi_out.hpp"
#if defined(_WIN32)
#include "platform/win32_platform.hpp"
#else
#include "platform/mixer_sound.hpp"
#include "platform/real_platform.hpp"
#include "platform/synth_midi_out.hpp"
#endif

namespace platform {

namespace {

// The process-wide platform, torn down in the order that keeps every service
// alive while something can still call it: the timer thread first, so no
// callback runs on, then the outputs, then the clocks.
struct Built {
  explicit Built(const Settings& chosen) : settings(chosen) {}
  ~Built() {
    timer.reset();
    // What went wrong on the way out (messages a port could not send) is said
    // once more, as the port's line now reads.
    if (port != nullptr && port->status() != portAnnounced) {
      std::fprintf(stderr, "platform: %s\n", port->status().c_str());
    }
    // The simulator holds plain pointers to the synth and the mixer, which are destroyed before
    // it, so they are taken off its list while they still exist.
    if (sim) {
      for (TimeFollower* follower : followers) sim->remove_follower(follower);
    }
#if !defined(_WIN32)
    if (offlineSynth != nullptr) {
      std::string error;
      if (!offlineSynth->finish(&error)) std::fprintf(stderr, "platform: %s\n", error.c_str());
    }
#endif
  }

  void follow(TimeFollower* follower) {
    sim->add_follower(follower);
    followers.push_back(follower);
  }

  // Members are destroyed from the last to the first, so the order here matters: ownSound and
  // ownMidi come after ownKernel, ownClock and `sim`, and go before them. Moving one up could
  // leave a synth with a clock that is gone.
  Settings settings;
  std::unique_ptr<sim::SimPlatform> sim;
  std::uint64_t originMs = 0;  // virtual time when the platform was built
  std::unique_ptr<Clock> ownClock;
  const Clock* clock = nullptr;
  std::unique_ptr<Kernel> ownKernel;
  Kernel* kernel = nullptr;
  std::unique_ptr<MidiOut> ownMidi;
  // Set by a builder only when the output belongs to `sim`; otherwise built_locked points it at
  // ownMidi. `sound` follows the same rule.
  MidiOut* midi = nullptr;
#if !defined(_WIN32)
  synth::OfflineSynth* offlineSynth = nullptr;
#endif
  // Null until the first MIDI call makes the port; the object itself is handed to the wrapper in
  // ownMidi.
  ports::PortMidiOut* port = nullptr;
  std::string portAnnounced;
  std::unique_ptr<DirectSound> ownSound;
  DirectSound* sound = nullptr;
  std::vector<TimeFollower*> followers;
  // Null on the simulator, whose timer belongs to `sim`; timerRef points at whichever is in use.
  std::unique_ptr<MultimediaTimer> timer;
  MultimediaTimer* timerRef = nullptr;
};

// ---- the backend tables ----

void build_sim(Built& built) {
  built.sim = std::make_unique<sim::SimPlatform>();
  // Noted now because the synth is made later, when virtual time may have moved; make_synth hands
  // it both moments.
  built.originMs = built.sim->now_ms();
  built.clock = &built.sim->clock();
  built.kernel = &built.sim->kernel();
  built.timerRef = &built.sim->timer();
}

// What this build offers: the other system's builders are null, and their
// choices are refused by name.
using Builder = void (*)(Built&);

#if defined(_WIN32)
constexpr const char* kThisSystem = "Windows";
constexpr Builder build_real = nullptr;
constexpr Builder midi_synth = nullptr;
constexpr Builder sound_mixer = nullptr;

void build_win32(Built& built) {
  built.ownClock = win32::make_clock();
  built.clock = built.ownClock.get();
  built.ownKernel = win32::make_kernel();
  built.kernel = built.ownKernel.get();
  built.timer = win32::make_timer();
  built.timerRef = built.timer.get();
}

void midi_winmm(Built& built) { built.ownMidi = win32::make_midi_out(); }
void sound_dsound(Built& built) { built.ownSound = win32::make_direct_sound(); }
#else
constexpr const char* kThisSystem = "Linux";
constexpr Builder build_win32 = nullptr;
constexpr Builder midi_winmm = nullptr;
constexpr Builder sound_dsound = nullptr;

void build_real(Built& built) {
  built.ownClock = std::make_unique<real::MonotonicClock>();
  built.clock = built.ownClock.get();
  built.ownKernel = std::make_unique<real::RealKernel>();
  built.kernel = built.ownKernel.get();
  built.timer = std::make_unique<real::RealTimer>();
  built.timerRef = built.timer.get();
}

// The audio setting, checked when it was set.
AudioOutput audio_output_of(const std::string& audio) {
  AudioOutput output;
  std::string ignored;
  parse_audio_output(audio, output, ignored);
  return output;
}

// PATH with "-effects" before its extension, for the mixer's own file.
std::string effects_path(const std::string& path) {
  // `out/take.wav` becomes `out/take-effects.wav`. In `out.d/take` the last dot stands before the
  // last slash and belongs to the folder, so the addition goes at the end: `out.d/take-effects`.
  // Without the change synth and mixer would write to the same file.
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? path.substr(0, dot) + "-effects" + path.substr(dot) : path + "-effects";
}

// Made at the MIDI output's first call. On the simulated clock the synth
// starts with the silence of the time that passed before, so its file keeps
// one time line with the mixer's.
std::unique_ptr<MidiOut> make_synth(Built& built) {
  const AudioOutput audio = audio_output_of(built.settings.audio);
  synth::SynthSettings synthSettings;
  synthSettings.soundFont = built.settings.soundFont;
  if (built.sim) {
    synth::OfflineSynth::Options options;
    options.synth = synthSettings;
    options.wavPath = audio.wavPath;
    options.originMs = built.originMs;
    auto offline = std::make_unique<synth::OfflineSynth>(options);
    if (!offline->error().empty()) std::fprintf(stderr, "platform: %s\n", offline->error().c_str());
    // Brought up to the present before follow lets the simulator drive it. A synth with an error
    // is reported above and still used.
    offline->advance_to(built.sim->now_ms());
    built.offlineSynth = offline.get();
    built.follow(offline.get());
    return offline;
  }
  if (!audio.device && audio.wavPath.empty()) {
    // Rendering in real time into nothing would only cost the machine.
    return sinks::make_null_midi_out();
  }
  synth::RealtimeSettings realtime;
  realtime.synth = synthSettings;
  realtime.clock = built.clock;
  synth::set_output(realtime, audio);
  auto live = std::make_unique<synth::RealtimeSynth>(realtime);
  announce("platform: " + live->description(), live->warns());
  return live;
}

void midi_synth(Built& built) {
  // The lambda may hold Built by reference because built_locked makes it on the heap and moves
  // only the pointer to it.
  built.ownMidi = std::make_unique<FirstCallMidiOut>([&built] { return make_synth(built); });
}

#endif

// Dereferences the clock at once, so the backend's builder has to run first.
void midi_log(Built& built) { built.ownMidi = sinks::make_log_midi_out(*built.clock); }
void midi_null(Built& built) { built.ownMidi = sinks::make_null_midi_out(); }

// Made at the MIDI output's first call, as the synth is: the port reaches its
// server then and says where MIDI goes; a server started later is found at
// the next open.
std::unique_ptr<MidiOut> make_port(Built& built, ports::PortKind kind) {
  auto port = ports::make_port_midi_out({kind, built.settings.midiDestination});
  const bool connected = port->connect();
  // Kept as announced, so that the destructor prints the status again only if it has changed
  // since.
  built.portAnnounced = port->status();
  announce("platform: " + built.portAnnounced, !connected);
  built.port = port.get();
  return port;
}

void midi_jack(Built& built) {
  built.ownMidi = std::make_unique<FirstCallMidiOut>(
      [&built] { return make_port(built, ports::PortKind::Jack); });
}
void midi_seq(Built& built) {
  built.ownMidi = std::make_unique<FirstCallMidiOut>(
      [&built] { return make_port(built, ports::PortKind::Seq); });
}

void midi_record(Built& built) {
  if (built.sim) {
    built.midi = &built.sim->midi();
    return;
  }
  built.ownMidi = std::make_unique<RecordingMidiOut>(*built.clock);
}

class NoSoundDevice final : public DirectSound {
 public:
  HRESULT DirectSoundCreate(const void*, IDirectSound** device, void*) override {
    if (device != nullptr) *device = nullptr;
    return DSERR_NODRIVER;
  }
};

#if !defined(_WIN32)
// Made at the sound device's first call, which is when the audio device opens.
// On the simulated clock the mixer counts its frames from time 0, so it
// catches up at once with the time that passed before.
std::unique_ptr<DirectSound> make_mixer(Built& built) {
  AudioOutput output = audio_output_of(built.settings.audio);
  // An empty path means no file and must stay empty; effects_path would turn it into a file named
  // `-effects`.
  if (!output.wavPath.empty()) output.wavPath = effects_path(output.wavPath);
  std::unique_ptr<mixer::MixerSound> made;
  try {
    made = mixer::make_mixer_sound(output,
                                   built.sim ? mixer::Pacing::Followed : mixer::Pacing::RealTime,
                                   built.settings.resampler);
  } catch (const std::exception& failure) {
    // The failure ends here: `made` stays null and the caller gets a device whose
    // DirectSoundCreate fails.
    std::fprintf(stderr, "platform: mixer: %s; no sound device\n", failure.what());
  }
  if (!made) return std::make_unique<NoSoundDevice>();
  if (built.sim) {
    made->advance_to(built.sim->now_ms());
    built.follow(made.get());
  }
  return made;
}

void sound_mixer(Built& built) {
  built.ownSound = std::make_unique<FirstCallDirectSound>([&built] { return make_mixer(built); });
}

#endif

void sound_sim(Built& built) { built.sound = &built.sim->sound(); }
void sound_null(Built& built) { built.ownSound = std::make_unique<NoSoundDevice>(); }

template <typename Enum>
struct Entry {
  Enum id;
  const char* name;
  Builder build;  // null: not in this build
};

constexpr std::array<Entry<Backend>, 3> kBackends{{
    {Backend::Sim, "sim", build_sim},
    {Backend::Real, "real", build_real},
    {Backend::Win32, "win32", build_win32},
}};
constexpr std::array<Entry<MidiSink>, 7> kMidiSinks{{
    {MidiSink::Synth, "synth", midi_synth},
    {MidiSink::Log, "log", midi_log},
    {MidiSink::Null, "null", midi_null},
    {MidiSink::Record, "record", midi_record},
    {MidiSink::Jack, "jack", midi_jack},
    {MidiSink::Seq, "seq", midi_seq},
    {MidiSink::Winmm, "winmm", midi_winmm},
}};
constexpr std::array<Entry<SoundDevice>, 4> kSoundDevices{{
    {SoundDevice::Mixer, "mixer", sound_mixer},
    {SoundDevice::Sim, "sim", sound_sim},
    {SoundDevice::Null, "null", sound_null},
    {SoundDevice::DirectSound, "dsound", sound_dsound},
}};

// Each table lists every enumerator once, in the enum's order, so that an
// enumerator's value indexes its entry.
template <typename Enum, std::size_t N>
constexpr bool mirrors_enum(const std::array<Entry<Enum>, N>& table) {
  // A row left out or out of place fails the static_asserts below, before entry_of could pick a
  // wrong builder at run time.
  if (N != static_cast<std::size_t>(Enum::count_)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].id) != i || table[i].name == nullptr) return false;
  }
  return true;
}
// Only the mixer reads this choice; it builds nothing of its own.
void read_when_made(Built&) {}

// The builder does nothing but must not be null, since null means to parse_name and names_of that
// the choice is not in this build.
constexpr std::array<Entry<Resampler>, 2> kResamplers{{
    {Resampler::Sinc, "sinc", read_when_made},
    {Resampler::Linear, "linear", read_when_made},
}};

static_assert(mirrors_enum(kBackends));
static_assert(mirrors_enum(kMidiSinks));
static_assert(mirrors_enum(kSoundDevices));
static_assert(mirrors_enum(kResamplers));

template <typename Enum, std::size_t N>
const Entry<Enum>& entry_of(const std::array<Entry<Enum>, N>& table, Enum id) {
  return table[static_cast<std::size_t>(id)];
}

void say(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

template <typename Enum, std::size_t N>
std::string names_of(const std::array<Entry<Enum>, N>& table) {
  // Rows without a builder are left out: on Linux the backends read `sim|real`.
  std::string names;
  for (const auto& entry : table) {
    if (entry.build != nullptr) names += (names.empty() ? "" : "|") + std::string(entry.name);
  }
  return names;
}

// Sets `into` from its name; false with *error naming the choices otherwise.
template <typename Enum, std::size_t N>
bool parse_name(const std::array<Entry<Enum>, N>& table, std::string_view setting,
                std::string_view text, Enum& into, std::string* error,
                std::string_view otherForms = "") {
  // `into` changes only on success. On Linux `win32` is found but has no builder, and the message
  // tells it apart from an unknown name: it is not in the Linux build, which has `sim|real`.
  const std::string quoted = "`" + std::string(text) + "`";
  for (const auto& entry : table) {
    if (text != entry.name) continue;
    if (entry.build == nullptr) {
      say(error, "platform: " + std::string(setting) + " " + quoted + " is not in the " +
                     kThisSystem + " build; it has " + names_of(table));
      return false;
    }
    into = entry.id;
    return true;
  }
  say(error, "platform: " + std::string(setting) + " " + quoted + " is not " + names_of(table) +
                 std::string(otherForms));
  return false;
}

bool audio_accepted(std::string_view audio, std::string* error) {
  AudioOutput output;
  std::string why;
  if (parse_audio_output(audio, output, why)) return true;
  say(error, "platform: audio: " + why);
  return false;
}

// `jack`, `seq` and the other names alone, or `jack:DESTINATION` and
// `seq:CLIENT:PORT`, whose destination is kept beside the sink.
bool parse_midi(std::string_view text, Settings& settings, std::string* error) {
  // Asked first, because parse_name compares whole names and would refuse `seq:128:0`.
  if (const auto port = ports::parse_port_choice(text)) {
    settings.midi = port->kind == ports::PortKind::Jack ? MidiSink::Jack : MidiSink::Seq;
    settings.midiDestination = port->destination;
    return true;
  }
  if (!parse_name(kMidiSinks, "midi", text, settings.midi, error,
                  " (jack:DESTINATION, seq:CLIENT:PORT)")) {
    return false;
  }
  // A destination left from an earlier port choice would otherwise stay, and setting_text would
  // write it out as `log:128:0`.
  settings.midiDestination.clear();
  return true;
}

bool same(const Settings& a, const Settings& b) {
  // Must compare every field: configure would accept a change in one left out while the built
  // platform keeps the old value.
  return a.backend == b.backend && a.midi == b.midi && a.midiDestination == b.midiDestination &&
         a.sound == b.sound && a.audio == b.audio && a.soundFont == b.soundFont &&
         a.resampler == b.resampler;
}

bool consistent(const Settings& settings, std::string* error) {
  // sound_sim dereferences built.sim, which only the simulated backend's builder fills.
  if (settings.sound == SoundDevice::Sim && settings.backend != Backend::Sim) {
    say(error, "platform: sound device `sim` needs the `sim` backend");
    return false;
  }
  // Checked again here, as settings need not have come through set_option, and audio_output_of
  // later ignores a parse error.
  if (!audio_accepted(settings.audio, error)) return false;
  return true;
}

struct Process {
  std::mutex mutex;
  // Also set once built_locked has read the environment, which is then not read again for later
  // builds, not even after shutdown.
  bool configured = false;
  Settings settings;
  std::unique_ptr<Built> built;
};

Process& process() {
  static Process instance;
  return instance;
}

// The caller must hold p.mutex.
Built& built_locked(Process& p) {
  if (!p.built) {
    if (!p.configured) {
      std::string error;
      Settings fromEnvironment;
      // A bad variable is reported and the others still count; but a combination that is not
      // consistent drops them all for the defaults.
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
    // Stored in p.built only when complete, so after a builder that throws the next call starts
    // afresh. The backend goes first because the sink and sound builders read its clock or
    // simulator.
    auto built = std::make_unique<Built>(p.settings);
    entry_of(kBackends, p.settings.backend).build(*built);
    entry_of(kMidiSinks, p.settings.midi).build(*built);
    entry_of(kSoundDevices, p.settings.sound).build(*built);
    if (built->midi == nullptr) built->midi = built->ownMidi.get();
    if (built->sound == nullptr) built->sound = built->ownSound.get();
    p.built = std::move(built);
  }
  return *p.built;
}

}  // namespace

const char* backend_name(Backend backend) { return entry_of(kBackends, backend).name; }
const char* midi_sink_name(MidiSink sink) { return entry_of(kMidiSinks, sink).name; }
const char* sound_device_name(SoundDevice device) { return entry_of(kSoundDevices, device).name; }
const char* resampler_name(Resampler resampler) { return entry_of(kResamplers, resampler).name; }

bool set_option(Settings& settings, std::string_view name, std::string_view value,
                std::string* error) {
  if (name == "backend") {
    return parse_name(kBackends, name, value, settings.backend, error);
  } else if (name == "midi") {
    return parse_midi(value, settings, error);
  } else if (name == "sound") {
    return parse_name(kSoundDevices, name, value, settings.sound, error);
  } else if (name == "audio") {
    if (audio_accepted(value, error)) {
      settings.audio = std::string(value);
      return true;
    }
  } else if (name == "soundfont") {
    settings.soundFont = std::string(value);
    return true;
  } else if (name == "resampler") {
    return parse_name(kResamplers, name, value, settings.resampler, error);
  } else {
    say(error, "platform: no setting named `" + std::string(name) + "`");
  }
  return false;
}

namespace {

// Read in both directions, so that what settings_to_environment writes is found again by
// settings_from_environment.
constexpr std::array<std::pair<const char*, const char*>, 6> kVariables{{
    {"PLATFORM_BACKEND", "backend"},
    {"PLATFORM_MIDI", "midi"},
    {"PLATFORM_SOUND", "sound"},
    {"PLATFORM_AUDIO", "audio"},
    {"PLATFORM_SOUNDFONT", "soundfont"},
    {"PLATFORM_RESAMPLER", "resampler"},
}};

// The text of one setting, as set_option reads it.
std::string setting_text(const Settings& settings, std::string_view name) {
  if (name == "backend") return backend_name(settings.backend);
  if (name == "midi") {
    const std::string sink = midi_sink_name(settings.midi);
    // Seq with the destination `128:0` gives `seq:128:0`, the form parse_midi takes apart again.
    return settings.midiDestination.empty() ? sink : sink + ":" + settings.midiDestination;
  }
  if (name == "sound") return sound_device_name(settings.sound);
  if (name == "audio") return settings.audio;
  if (name == "resampler") return resampler_name(settings.resampler);
  // Only `soundfont` is left of the names in kVariables; a new one needs a branch of its own
  // above.
  return settings.soundFont;
}

void set_environment(const char* variable, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(variable, value.c_str());
#else
  setenv(variable, value.c_str(), 1);
#endif
}

}  // namespace

void settings_to_environment(const Settings& settings) {
  for (const auto& [variable, name] : kVariables) {
    set_environment(variable, setting_text(settings, name));
  }
}

bool settings_from_environment(Settings& settings, std::string* error) {
  bool allKnown = true;
  for (const auto& [variable, name] : kVariables) {
    const char* value = std::getenv(variable);
    // Empty counts as not set. _putenv_s removes a variable given an empty value while setenv
    // keeps it empty, and this makes both read alike.
    if (value == nullptr || *value == '\0') continue;
    std::string why;
    if (!set_option(settings, name, value, &why)) {
      // With several bad variables the last one's message remains, as each overwrites the one
      // before.
      say(error, why + " (from " + variable + ")");
      allKnown = false;
    }
  }
  return allKnown;
}

bool configure(const Settings& settings, std::string* error) {
  if (!consistent(settings, error)) return false;
  Process& p = process();
  std::lock_guard lock(p.mutex);
  // Repeating the settings in use succeeds. After shutdown nothing is built and any consistent
  // settings are taken.
  if (p.built && !same(p.built->settings, settings)) {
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
  if (p.built) return p.built->settings;
  if (p.configured) return p.settings;
  Settings fromEnvironment;
  // Read for the answer only: `configured` stays false, so a later configure or change of the
  // environment still counts.
  settings_from_environment(fromEnvironment);
  return fromEnvironment;
}

Services default_services() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  Built& built = built_locked(p);
  // These objects belong to Built and are gone after shutdown. A synth or port may not exist yet;
  // its wrapper makes it at the first call.
  return Services{*built.midi, *built.timerRef, *built.kernel, *built.sound};
}

sim::SimPlatform* default_sim() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  // With nothing decided yet the environment is only looked at, so that asking on a real backend
  // builds no platform and fixes no settings.
  if (!p.built && !p.configured) {
    Settings fromEnvironment;
    settings_from_environment(fromEnvironment);
    if (fromEnvironment.backend != Backend::Sim) return nullptr;
  }
  if (!p.built && p.settings.backend != Backend::Sim && p.configured) return nullptr;
  return built_locked(p).sim.get();
}

void wait(std::uint32_t ms) {
  // The lock is released when default_sim returns, so whatever advance runs may ask for the
  // services itself. Virtual time moves by advance in place of the sleep.
  if (sim::SimPlatform* sim = default_sim()) {
    sim->advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void shutdown() {
  // Declared outside the block so that Built is destroyed at the function's end, after the guard
  // has let go. With nothing built this does nothing; the settings stay for the next use.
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
