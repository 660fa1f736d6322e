// The table of backends as its readers take it.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/backends.hpp"

namespace {

using namespace platform;

// Checks what the three tables have in common, so a row type only needs a `choice` and a `build`
// to be passed here.
template <typename Row>
void expect_builders_where_available(std::span<const Row> rows) {
  // A fresh set for each call: `null` may name both a MIDI sink and a sound device, but not two
  // rows of one table.
  std::set<std::string> names;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.choice.name);
    EXPECT_EQ(row.choice.available, row.build != nullptr) << "a builder exactly where available";
    EXPECT_TRUE(names.insert(row.choice.name).second) << "a name once in its setting";
  }
}

TEST(BackendTable, EveryRowOfThisBuildHasItsBuilderAndOnlyThose) {
  expect_builders_where_available(backend_rows());
  expect_builders_where_available(midi_sink_rows());
  expect_builders_where_available(sound_device_rows());
  for (const MidiSinkRow& row : midi_sink_rows()) {
    SCOPED_TRACE(row.choice.name);
    EXPECT_EQ(row.port.has_value(), row.makePort != nullptr);
    EXPECT_EQ(row.port.has_value(), row.listDestinations != nullptr);
    if (row.port) {
      // Addresses are compared, so the lookup by port must land on this very row. Two rows with
      // the same port would fail here for one of them.
      EXPECT_EQ(&row_of(*row.port), &row);
    }
  }
}

TEST(BackendTable, ChoicesAreWrittenAsTheHelpShowsThem) {
  EXPECT_EQ(choice_form(row_of(MidiSink::Jack).choice), "jack[:PORT]");
  EXPECT_EQ(choice_form(row_of(MidiSink::Log).choice), "log");
  EXPECT_EQ(choice_forms(audio_output_rows()), "device[:NAME]|wav:PATH|null");
  EXPECT_EQ(choice_help(resampler_rows()),
            "sinc (band-limited, without aliasing), linear (cheaper, and it aliases)");
  struct Case {
    const char* text;
    bool known;
    MidiSink sink;
    const char* destination;
  };
  // Only the first colon splits sink from destination, so `seq:128:0` keeps `128:0` whole. A colon
  // with nothing after it is refused, and so is a destination for a sink that takes none.
  const Case cases[] = {
      {"log", true, MidiSink::Log, ""},
      {"seq", true, MidiSink::Seq, ""},
      {"seq:128:0", true, MidiSink::Seq, "128:0"},
      {"jack:a:b c", true, MidiSink::Jack, "a:b c"},
      {"jack:", false, MidiSink::Synth, ""},
      {"log:x", false, MidiSink::Synth, ""},
      {"logs", false, MidiSink::Synth, ""},
      {"", false, MidiSink::Synth, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<MidiChoice> choice = parse_midi_choice(c.text);
    ASSERT_EQ(choice.has_value(), c.known);
    // A refused text has no choice to look into; the `Synth` in those rows is only a filler.
    if (!choice) continue;
    EXPECT_EQ(choice->sink, c.sink);
    EXPECT_EQ(choice->destination, c.destination);
  }
}

}  // namespace
