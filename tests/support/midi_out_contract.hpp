#pragma once
// The contract every MIDI sink keeps, as one table of midiOut* calls and
// what each must answer, run against each sink by the test module that can
// make it: INSTANTIATE_TEST_SUITE_P(Name, MidiOutContract, Values(Sink{...}))
// beside this file's own test.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "platform/services.hpp"

namespace midi_contract {

// A sink under test, with whatever it needs kept alive beside it (a server, a clock).
class Subject {
 public:
  virtual ~Subject() = default;
  virtual platform::MidiOut& midi() = 0;
};

struct Sink {
  std::string name;
  std::function<std::unique_ptr<Subject>()> make;
  // False: the sink has nothing to deliver to (no server, no sequencer, no
  // sound font), and no open succeeds.
  bool hasDriver = true;
};

// A subject that is the sink alone, with `kept` (if anything) living as long.
template <typename Kept = std::nullptr_t>
std::unique_ptr<Subject> holding(std::unique_ptr<platform::MidiOut> midi, Kept kept = nullptr) {
  struct Held final : Subject {
    Held(std::unique_ptr<platform::MidiOut> m, Kept k) : kept(std::move(k)), sink(std::move(m)) {}
    platform::MidiOut& midi() override { return *sink; }
    Kept kept;
    std::unique_ptr<platform::MidiOut> sink;
  };
  return std::make_unique<Held>(std::move(midi), std::move(kept));
}

std::string sink_name(const testing::TestParamInfo<Sink>& info);
void PrintTo(const Sink& sink, std::ostream* out);

class MidiOutContract : public testing::TestWithParam<Sink> {};

}  // namespace midi_contract
