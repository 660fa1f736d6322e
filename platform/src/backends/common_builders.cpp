// The rows every system has: the simulated platform, the simple MIDI sinks,
// the ports to other programs, and the sound devices that are no mixer.

#include <memory>

#include "backends/builders.hpp"
#include "midi_sinks/midi_sinks.hpp"
#include "platform/sim_platform.hpp"
#include "sim/recording_midi_out.hpp"

namespace platform::backends {

namespace {

BuiltMidiSink owning(std::unique_ptr<MidiOut> midi) {
  BuiltMidiSink built;
  built.midi = midi.get();
  built.owned = std::move(midi);
  return built;
}

// The port reaches its server at once and says where MIDI goes; a server
// started later is found at the next open.
BuiltMidiSink build_port(MidiSink sink, const MidiSinkSetup& setup) {
  std::unique_ptr<ports::PortMidiOut> port = row_of(sink).makePort(setup.destination, {});
  const bool connected = port->connect();
  std::string said = port->status();
  ports::PortMidiOut* kept = port.get();
  BuiltMidiSink built = owning(std::move(port));
  built.ready = connected;
  // What went wrong on the way (messages it could not send) is said once
  // more, as the port's line then reads.
  built.lastWord = [kept, announced = said] {
    std::string now = kept->status();
    return now != announced ? now : std::string();
  };
  built.said = std::move(said);
  built.saidIsWarning = !connected;
  return built;
}

}  // namespace

HRESULT NoSoundDevice::DirectSoundCreate(const void*, IDirectSound** device, void*) {
  if (device != nullptr) *device = nullptr;
  return DSERR_NODRIVER;
}

SystemServices build_sim() {
  SystemServices services;
  services.sim = std::make_unique<sim::SimPlatform>();
  services.clock = &services.sim->clock();
  services.timer = &services.sim->timer();
  services.kernel = &services.sim->kernel();
  return services;
}

BuiltMidiSink build_log(const MidiSinkSetup& setup) {
  return owning(sinks::make_log_midi_out(*setup.clock, setup.log));
}

BuiltMidiSink build_null(const MidiSinkSetup&) { return owning(sinks::make_null_midi_out()); }

BuiltMidiSink build_record(const MidiSinkSetup& setup) {
  if (setup.sim != nullptr) {
    BuiltMidiSink built;
    built.midi = &setup.sim->midi();
    return built;
  }
  return owning(std::make_unique<RecordingMidiOut>(*setup.clock));
}

BuiltMidiSink build_jack(const MidiSinkSetup& setup) { return build_port(MidiSink::Jack, setup); }
BuiltMidiSink build_seq(const MidiSinkSetup& setup) { return build_port(MidiSink::Seq, setup); }

BuiltSoundDevice build_sim_sound(const SoundDeviceSetup& setup) {
  BuiltSoundDevice built;
  built.sound = &setup.sim->sound();
  return built;
}

BuiltSoundDevice build_no_sound(const SoundDeviceSetup&) {
  BuiltSoundDevice built;
  built.owned = std::make_unique<NoSoundDevice>();
  built.sound = built.owned.get();
  return built;
}

}  // namespace platform::backends
