#pragma once
// The one table of the platform's backends. For each setting (the backend of
// the clock, the timer and the kernel; the MIDI sink; the sound device; the
// resampler; where heard sound goes) a row per choice: its stable name, what
// may follow the name, one line of help, whether this system's build has it,
// and the builder that makes it. The default platform, plughost's options,
// the tools' outputs and every help text (and so the man pages) read it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/audio_output.hpp"
#include "platform/midi_ports.hpp"
#include "platform/resampler.hpp"
#include "platform/services.hpp"
#include "platform/sim_platform.hpp"

namespace platform {

enum class Backend : unsigned { Sim, Real, Win32, count_ };
enum class MidiSink : unsigned { Synth, Log, Null, Record, Jack, Seq, Winmm, count_ };
enum class SoundDevice : unsigned { Mixer, Sim, Null, DirectSound, count_ };

// What every row says of its choice.
struct ChoiceInfo {
  const char* name = nullptr;
  // What may follow "name:", as the help writes it ("PORT"); null: nothing.
  const char* argument = nullptr;
  // The name alone is no choice ("wav" needs its PATH).
  bool argumentNeeded = false;
  const char* help = nullptr;
  // In this system's build; another system's choices are refused by name.
  bool available = true;
};

// The clock, the timer and the kernel of a backend: the simulated platform's
// own, or services of the backend's own.
struct SystemServices {
  std::unique_ptr<sim::SimPlatform> sim;
  std::unique_ptr<Clock> ownClock;
  std::unique_ptr<MultimediaTimer> ownTimer;
  std::unique_ptr<Kernel> ownKernel;
  const Clock* clock = nullptr;
  MultimediaTimer* timer = nullptr;
  Kernel* kernel = nullptr;
};

// What a MIDI sink is built with.
struct MidiSinkSetup {
  // The time messages are taken at (log, record, the real-time synth).
  const Clock* clock = nullptr;
  // When set, the sink follows this simulated clock: the synth renders the
  // time that passes, and `record` is the platform's own recorder.
  sim::SimPlatform* sim = nullptr;
  // The virtual time of the synth's first frame.
  std::uint64_t originMs = 0;
  // The part after "jack:" or "seq:".
  std::string destination;
  // Where the synth's sound goes, as platform/audio_output.hpp spells it.
  std::string audio = "device";
  std::string soundFont;
  // The synth's gain on every sample (synth::SynthSettings::gain).
  float gain = 1.0f;
  // Where `log` writes its lines.
  std::FILE* log = stdout;
};

struct BuiltMidiSink {
  std::unique_ptr<MidiOut> owned;
  MidiOut* midi = nullptr;  // the owned one, or a service of the simulated platform
  // One line for the user: where the messages go, or why they cannot; empty
  // when there is nothing to say.
  std::string said;
  // The line tells of something that went wrong, and is said however quiet
  // the host asked the platform to be (platform/announce.hpp).
  bool saidIsWarning = true;
  // False: it cannot take messages, and every open gives MMSYSERR_NODRIVER.
  bool ready = true;
  // Sound that goes on after the last message (a synth's last notes).
  bool rendersAudio = false;
  // To be told of virtual time passing, when it follows a simulated clock.
  TimeFollower* follower = nullptr;
  // What to say when the sink is taken down (messages it could not send, a
  // file it could not finish); empty: nothing.
  std::function<std::string()> lastWord;
};

struct SoundDeviceSetup {
  sim::SimPlatform* sim = nullptr;  // when set, the device follows this simulated clock
  AudioOutput output;
  Resampler resampler = Resampler::Sinc;
};

struct BuiltSoundDevice {
  std::unique_ptr<DirectSound> owned;
  DirectSound* sound = nullptr;
  TimeFollower* follower = nullptr;
  // Why the device is not there, when it is not; empty otherwise.
  std::string said;
};

// A row's builder is null where its `available` is false.
struct BackendRow {
  ChoiceInfo choice;
  Backend id;
  SystemServices (*build)() = nullptr;
};

struct MidiSinkRow {
  ChoiceInfo choice;
  MidiSink id;
  BuiltMidiSink (*build)(const MidiSinkSetup& setup) = nullptr;
  // Built at the output's first call, not with the platform: a synth loads a
  // sound font and a port reaches its server only for a host that plays music.
  bool madeAtFirstCall = false;
  // Chosen by its name where a player picks its output (`sonvel play --out`);
  // the synth is chosen there by where its sound goes.
  bool playerOutput = false;
  // A port to another program, whose destinations can be listed; the two
  // functions are there on every system (they say "not on this system").
  std::optional<ports::PortKind> port = std::nullopt;
  std::unique_ptr<ports::PortMidiOut> (*makePort)(const std::string& destination,
                                                  const ports::PortOptions& options) = nullptr;
  ports::DestinationList (*listDestinations)(const ports::PortOptions& options) = nullptr;
};

struct SoundDeviceRow {
  ChoiceInfo choice;
  SoundDevice id;
  BuiltSoundDevice (*build)(const SoundDeviceSetup& setup) = nullptr;
  // Built at the device's first call: the mixer opens the audio device then.
  bool madeAtFirstCall = false;
};

struct ResamplerRow {
  ChoiceInfo choice;
  Resampler id;
};

inline const ChoiceInfo& choice_of(const ChoiceInfo& choice) { return choice; }
template <typename Row>
const ChoiceInfo& choice_of(const Row& row) {
  return row.choice;
}

// Every row of a setting, in the order of its enum.
std::span<const BackendRow> backend_rows();
std::span<const MidiSinkRow> midi_sink_rows();
std::span<const SoundDeviceRow> sound_device_rows();
std::span<const ResamplerRow> resampler_rows();
// Where heard sound goes: help only, parse_audio_output reads the text.
std::span<const ChoiceInfo> audio_output_rows();

const BackendRow& row_of(Backend backend);
const MidiSinkRow& row_of(MidiSink sink);
const SoundDeviceRow& row_of(SoundDevice device);
const ResamplerRow& row_of(Resampler resampler);
const MidiSinkRow& row_of(ports::PortKind kind);

const char* backend_name(Backend backend);
const char* midi_sink_name(MidiSink sink);
const char* sound_device_name(SoundDevice device);
const char* resampler_name(Resampler resampler);

// A MIDI sink chosen by its text: "log", "jack", "jack:DESTINATION".
struct MidiChoice {
  MidiSink sink;
  std::string destination;
};
// The row whose name the text is, or whose name and a colon begin it with
// something after; nothing for any other text. Rows of another system too:
// whether the build has one is the caller's to ask.
std::optional<MidiChoice> parse_midi_choice(std::string_view text);

// How a choice is written: "jack[:PORT]", "wav:PATH", "null".
std::string choice_form(const ChoiceInfo& choice);

// The forms of the rows this build has that `keep` keeps, joined by `|`
// ("sim|real"), and their help ("sim (virtual time), real (...)").
template <typename Row, typename Keep>
std::string choice_forms(std::span<const Row> rows, Keep keep) {
  std::string forms;
  for (const Row& row : rows) {
    if (!choice_of(row).available || !keep(row)) continue;
    forms += (forms.empty() ? "" : "|") + choice_form(choice_of(row));
  }
  return forms;
}
template <typename Row>
std::string choice_forms(std::span<const Row> rows) {
  return choice_forms(rows, [](const Row&) { return true; });
}
template <typename Row, typename Keep>
std::string choice_help(std::span<const Row> rows, Keep keep) {
  std::string help;
  for (const Row& row : rows) {
    const ChoiceInfo& choice = choice_of(row);
    if (!choice.available || !keep(row)) continue;
    help += (help.empty() ? "" : ", ") + choice_form(choice) + " (" + choice.help + ")";
  }
  return help;
}
template <typename Row>
std::string choice_help(std::span<const Row> rows) {
  return choice_help(rows, [](const Row&) { return true; });
}

// The builders of the table's rows, for a host that composes a platform of
// its own (a player on the real clock); a row of another system is never
// built. The default platform builds from the same rows.
SystemServices build_backend(Backend backend);
BuiltMidiSink build_midi_sink(MidiSink sink, const MidiSinkSetup& setup);
BuiltSoundDevice build_sound_device(SoundDevice device, const SoundDeviceSetup& setup);

}  // namespace platform
