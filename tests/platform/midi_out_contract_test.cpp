// The device contract on the sinks that need nothing outside the process: the
// simple sinks and the simulated platform's recorder (the synth's and the
// ports' are in their own modules' tests).

#include "tests/support/midi_out_contract.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "midi_sinks/midi_sinks.hpp"
#include "platform/midi_ports.hpp"
#include "platform/sim_platform.hpp"
#include "sim/recording_midi_out.hpp"

namespace {

using midi_contract::MidiOutContract;
using midi_contract::Sink;
using midi_contract::Subject;

struct Simulated final : Subject {
  platform::MidiOut& midi() override { return sim.midi(); }
  platform::sim::SimPlatform sim;
};

// A sink on the simulated clock, which it keeps.
template <typename Make>
std::unique_ptr<Subject> on_sim_clock(Make make) {
  struct OnClock final : Subject {
    explicit OnClock(Make make) : sink(make(sim.clock())) {}
    platform::MidiOut& midi() override { return *sink; }
    platform::sim::SimPlatform sim;
    std::unique_ptr<platform::MidiOut> sink;
  };
  return std::make_unique<OnClock>(make);
}

struct ClosedFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<Subject> log_sink() {
  struct Logged final : Subject {
    platform::MidiOut& midi() override { return *sink; }
    platform::sim::SimPlatform sim;
    std::unique_ptr<std::FILE, ClosedFile> lines{std::tmpfile()};
    std::unique_ptr<platform::MidiOut> sink =
        platform::sinks::make_log_midi_out(sim.clock(), lines.get());
  };
  return std::make_unique<Logged>();
}

std::unique_ptr<Subject> null_sink() {
  return midi_contract::holding(platform::sinks::make_null_midi_out());
}

std::unique_ptr<Subject> recorder_on_a_clock() {
  return on_sim_clock([](const platform::Clock& clock) {
    return std::make_unique<platform::RecordingMidiOut>(clock);
  });
}

#if defined(_WIN32)
// Where neither JACK nor the ALSA sequencer exists, both ports are still sinks.
template <platform::ports::PortKind kind>
std::unique_ptr<Subject> absent_port() {
  return midi_contract::holding(platform::ports::make_port_midi_out({kind, ""}));
}
#endif

std::vector<Sink> sinks() {
  std::vector<Sink> all = {
      Sink{"log", log_sink},
      Sink{"null", null_sink},
      Sink{"simulated", [] { return std::unique_ptr<Subject>(std::make_unique<Simulated>()); }},
      Sink{"record", recorder_on_a_clock},
  };
#if defined(_WIN32)
  all.push_back(Sink{"jack_absent", absent_port<platform::ports::PortKind::Jack>, false});
  all.push_back(Sink{"seq_absent", absent_port<platform::ports::PortKind::Seq>, false});
#endif
  return all;
}

INSTANTIATE_TEST_SUITE_P(Sinks, MidiOutContract, testing::ValuesIn(sinks()),
                         midi_contract::sink_name);

}  // namespace
