// The rows themselves. Each table lists every enumerator once, in the enum's
// order, so that an enumerator's value is its row's index; this build's rows
// have their builders, the other system's have none.

#include <array>
#include <stdexcept>

#include "backends/builders.hpp"
#include "midi_ports/port_backends.hpp"

namespace platform {

namespace {

using namespace backends;

#if defined(_WIN32)
// Each builder has a constant on both systems, null where the function is not in the build, so the
// tables below need no conditions of their own and no name of a missing function.
constexpr bool kLinux = false;
constexpr auto kBuildReal = nullptr;
constexpr auto kBuildWin32 = build_win32;
constexpr auto kBuildSynth = nullptr;
constexpr auto kBuildWinmm = build_winmm;
constexpr auto kBuildMixer = nullptr;
constexpr auto kBuildDsound = build_dsound;
// The ports are named here too, and say that they never open.
constexpr const char* kJackHelp = "none on this system: it never opens";
constexpr const char* kSeqHelp = kJackHelp;
#else
constexpr bool kLinux = true;
constexpr auto kBuildReal = build_real;
constexpr auto kBuildWin32 = nullptr;
constexpr auto kBuildSynth = build_synth;
constexpr auto kBuildWinmm = nullptr;
constexpr auto kBuildMixer = build_mixer;
constexpr auto kBuildDsound = nullptr;
constexpr const char* kJackHelp =
    "a JACK MIDI port, connected to the input port PORT; 'sonvel ports' lists them";
constexpr const char* kSeqHelp =
    "an ALSA sequencer port, connected to CLIENT:PORT, else to ALSA_OUTPUT_PORTS";
#endif
constexpr bool kWindows = !kLinux;

// For `real` and `win32`, `available` and the builder follow the same system switch and have to
// agree: a row shown as available with a null builder would make build_backend throw.
constexpr std::array<BackendRow, 3> kBackends{{
    {.choice = {.name = "sim", .help = "virtual time, which the host lets pass"},
     .id = Backend::Sim,
     .build = build_sim},
    {.choice = {.name = "real",
                .help = "the monotonic clock, one timer thread and the heap",
                .available = kLinux},
     .id = Backend::Real,
     .build = kBuildReal},
    {.choice = {.name = "win32",
                .help = "the system's own timer and kernel calls",
                .available = kWindows},
     .id = Backend::Win32,
     .build = kBuildWin32},
}};

// The two port rows also serve build_jack and build_seq, which come back here: build_port looks up
// its row with row_of and calls makePort, so that field must be set wherever build_port is used.
constexpr std::array<MidiSinkRow, 7> kMidiSinks{{
    {.choice = {.name = "synth",
                .help = "the embedded software synth with a General MIDI sound font",
                .available = kLinux},
     .id = MidiSink::Synth,
     .build = kBuildSynth,
     .madeAtFirstCall = true},
    {.choice = {.name = "log", .help = "one line per message on stdout, at its millisecond"},
     .id = MidiSink::Log,
     .build = build_log,
     .playerOutput = true},
    {.choice = {.name = "null", .help = "taken and dropped"},
     .id = MidiSink::Null,
     .build = build_null,
     .playerOutput = true},
    {.choice = {.name = "record",
                .help = "kept in the simulated platform's record, or on the backend's clock"},
     .id = MidiSink::Record,
     .build = build_record},
    {.choice = {.name = "jack", .argument = "PORT", .help = kJackHelp},
     .id = MidiSink::Jack,
     .build = build_jack,
     .madeAtFirstCall = true,
     .playerOutput = true,
     .port = ports::PortKind::Jack,
     .makePort = ports::make_jack_midi_out,
     .listDestinations = ports::list_jack_destinations},
    {.choice = {.name = "seq", .argument = "CLIENT:PORT", .help = kSeqHelp},
     .id = MidiSink::Seq,
     .build = build_seq,
     .madeAtFirstCall = true,
     .playerOutput = true,
     .port = ports::PortKind::Seq,
     .makePort = ports::make_seq_midi_out,
     .listDestinations = ports::list_seq_destinations},
    {.choice = {.name = "winmm", .help = "the system's MIDI mapper", .available = kWindows},
     .id = MidiSink::Winmm,
     .build = kBuildWinmm},
}};

// `null` is a device too: its builder hands out an object whose DirectSoundCreate fails, not a
// null pointer. `sim` takes its device from the setup's simulated platform.
constexpr std::array<SoundDeviceRow, 4> kSoundDevices{{
    {.choice = {.name = "mixer", .help = "our software mixer", .available = kLinux},
     .id = SoundDevice::Mixer,
     .build = kBuildMixer,
     .madeAtFirstCall = true},
    {.choice = {.name = "sim", .help = "the simulated device model; sim backend only"},
     .id = SoundDevice::Sim,
     .build = build_sim_sound},
    {.choice = {.name = "null", .help = "no device: DirectSoundCreate fails"},
     .id = SoundDevice::Null,
     .build = build_no_sound},
    {.choice = {.name = "dsound", .help = "the system's DirectSound", .available = kWindows},
     .id = SoundDevice::DirectSound,
     .build = kBuildDsound},
}};

// No builders here: the choice is a value that build_mixer passes on to the mixer, and so these
// rows never go through buildable.
constexpr std::array<ResamplerRow, 2> kResamplers{{
    {.choice = {.name = "sinc", .help = "band-limited, without aliasing"}, .id = Resampler::Sinc},
    {.choice = {.name = "linear", .help = "cheaper, and it aliases"}, .id = Resampler::Linear},
}};

constexpr std::array<ChoiceInfo, 3> kAudioOutputs{{
    {.name = "device",
     .argument = "NAME",
     .help = "the default audio device, or the one named, as the tools' devices command lists "
             "them; with none it says so and plays into nothing, or into the file of a "
             "',wav:PATH' after it"},
    {.name = "wav", .argument = "PATH", .argumentNeeded = true, .help = "a WAV file"},
    {.name = "null", .help = "nothing"},
}};

// Compares the row count with count_, then each id with its index. With `real` and `win32`
// swapped, index 1 would hold an id of value 2 and the check would be false.
template <typename Row, std::size_t N>
constexpr bool mirrors_enum(const std::array<Row, N>& table) {
  if (N != static_cast<std::size_t>(decltype(Row::id)::count_)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].id) != i || table[i].choice.name == nullptr ||
        table[i].choice.help == nullptr) {
      return false;
    }
  }
  return true;
}

// A failure stops the build here; without it row_in would quietly return another enumerator's row.
static_assert(mirrors_enum(kBackends));
static_assert(mirrors_enum(kMidiSinks));
static_assert(mirrors_enum(kSoundDevices));
static_assert(mirrors_enum(kResamplers));

// The row of each kind of port, by the kind's value. That each has its
// builders is the table's tests' to hold: a function's address is no constant
// under the sanitizers.
constexpr std::array<MidiSink, 2> kPortRows{MidiSink::Jack, MidiSink::Seq};
// Follows each kind to its row and back: kind 0 leads to MidiSink::Jack, index 4, whose `port`
// must say kind 0 again. `port` is tested before it is read, since rows that are no ports leave it
// empty.
constexpr bool ports_have_rows() {
  for (std::size_t kind = 0; kind < kPortRows.size(); ++kind) {
    const auto& row = kMidiSinks[static_cast<std::size_t>(kPortRows[kind])];
    if (!row.port || static_cast<std::size_t>(*row.port) != kind) return false;
  }
  return true;
}
static_assert(ports_have_rows());

// The index is not checked, so the id has to be a listed enumerator; count_ already lies one past
// the last row.
template <typename Row, std::size_t N, typename Enum>
const Row& row_in(const std::array<Row, N>& table, Enum id) {
  return table[static_cast<std::size_t>(id)];
}

// Turns a null builder into an exception that names the row, before the build_ functions would
// call through it. The reference stays valid, as the rows live in static tables.
template <typename Row>
const Row& buildable(const Row& row) {
  if (row.build == nullptr) {
    throw std::logic_error(std::string("platform: ") + row.choice.name + " is not in this build");
  }
  return row;
}

}  // namespace

std::span<const BackendRow> backend_rows() { return kBackends; }
std::span<const MidiSinkRow> midi_sink_rows() { return kMidiSinks; }
std::span<const SoundDeviceRow> sound_device_rows() { return kSoundDevices; }
std::span<const ResamplerRow> resampler_rows() { return kResamplers; }
std::span<const ChoiceInfo> audio_output_rows() { return kAudioOutputs; }

const BackendRow& row_of(Backend backend) { return row_in(kBackends, backend); }
const MidiSinkRow& row_of(MidiSink sink) { return row_in(kMidiSinks, sink); }
const SoundDeviceRow& row_of(SoundDevice device) { return row_in(kSoundDevices, device); }
const ResamplerRow& row_of(Resampler resampler) { return row_in(kResamplers, resampler); }
// Goes through kPortRows to the sink and from there to its row, as a kind's value is no index into
// kMidiSinks.
const MidiSinkRow& row_of(ports::PortKind kind) {
  return row_of(kPortRows[static_cast<std::size_t>(kind)]);
}

const char* backend_name(Backend backend) { return row_of(backend).choice.name; }
const char* midi_sink_name(MidiSink sink) { return row_of(sink).choice.name; }
const char* sound_device_name(SoundDevice device) { return row_of(device).choice.name; }
const char* resampler_name(Resampler resampler) { return row_of(resampler).choice.name; }

// `seq:128:0` matches the row `seq` and leaves `128:0` as the destination, for only the first
// colon divides. `jack:` and `log:x` give nothing: the one has an empty destination, the other a
// row without argument. Availability is not looked at, so `winmm` parses on Linux too and fails
// only when built.
std::optional<MidiChoice> parse_midi_choice(std::string_view text) {
  for (const MidiSinkRow& row : kMidiSinks) {
    const std::string_view name = row.choice.name;
    if (text == name) return MidiChoice{row.id, {}};
    if (row.choice.argument == nullptr || !text.starts_with(name)) continue;
    const std::string_view rest = text.substr(name.size());
    if (rest.size() > 1 && rest.front() == ':')
      return MidiChoice{row.id, std::string(rest.substr(1))};
  }
  return std::nullopt;
}

// Square brackets mark an argument that may be left out: the audio rows read `device[:NAME]`,
// `wav:PATH` and `null`.
std::string choice_form(const ChoiceInfo& choice) {
  std::string form = choice.name;
  if (choice.argument == nullptr) return form;
  const std::string argument = std::string(":") + choice.argument;
  return form + (choice.argumentNeeded ? argument : "[" + argument + "]");
}

SystemServices build_backend(Backend backend) { return buildable(row_of(backend)).build(); }

// build_log, and build_record without a simulated platform, dereference setup.clock, so the setup
// needs the clock of a backend built before.
BuiltMidiSink build_midi_sink(MidiSink sink, const MidiSinkSetup& setup) {
  return buildable(row_of(sink)).build(setup);
}

// For SoundDevice::Sim the setup must carry the simulated platform, which build_sim_sound
// dereferences.
BuiltSoundDevice build_sound_device(SoundDevice device, const SoundDeviceSetup& setup) {
  return buildable(row_of(device)).build(setup);
}

}  // namespace platform
