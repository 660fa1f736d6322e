// `sonvel ports`: where the music can be sent, of both kinds, in the manner of
// `aplaymidi -l`: the address that --midi and --out take, the client's name
// and the port's name.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backends.hpp"
#include "platform/midi_ports.hpp"
#include "tools/command_line.hpp"
#include "tools/tool_command.hpp"

namespace {

constexpr const char* kAbout =
    "Lists the MIDI destinations the music can be sent to: the MIDI input ports of\n"
    "the JACK server's clients (JACK_DEFAULT_SERVER names the server) and the ALSA\n"
    "sequencer ports that take subscriptions. ADDRESS is what `sonvel play --out`,\n"
    "`plughost --midi` and PLATFORM_MIDI take:\n"
    "  sonvel play song.mid --out jack:fluidsynth-midi:midi_00\n"
    "  plughost --midi seq:128:0 script\n"
    "A kind that cannot be asked is named, with why. The exit status is 0 when at\n"
    "least one kind could be asked, else 1.";

struct Row {
  std::string address;
  std::string client;
  std::string port;
};

// Gathers all rows and notes before printing, because the column widths depend on the longest
// entry of every kind.
int ports(int argc, char** argv) {
  tools::CommandLine line("sonvel", "ports", "", kAbout);
  if (const auto exit = line.parse(argc, argv)) return *exit;
  // The headings are an ordinary first row, so they count towards the widths and a column is never
  // narrower than its title.
  std::vector<Row> rows = {{"Address", "Client name", "Port name"}};
  std::vector<std::string> notes;
  bool anyAsked = false;
  for (const platform::MidiSinkRow& row : platform::midi_sink_rows()) {
    if (!row.port) continue;
    const platform::ports::DestinationList list = row.listDestinations({});
    const std::string name = row.choice.name;
    // Leaves the loop before anyAsked is set: if every kind is unavailable, the exit status is a
    // failure.
    if (!list.unavailable.empty()) {
      notes.push_back(name + ": unavailable: " + list.unavailable);
      continue;
    }
    anyAsked = true;
    // A kind that answers with an empty list still counts as asked, so the command succeeds with
    // only this note to show.
    if (list.destinations.empty()) notes.push_back(name + ": no destinations");
    for (const platform::ports::Destination& destination : list.destinations) {
      // The kind's name becomes the prefix: "seq" and "128:0" give "seq:128:0".
      rows.push_back({name + ":" + destination.address, destination.client, destination.port});
    }
  }
  std::size_t addressWidth = 0;
  std::size_t clientWidth = 0;
  for (const Row& row : rows) {
    addressWidth = std::max(addressWidth, row.address.size());
    clientWidth = std::max(clientWidth, row.client.size());
  }
  // One row means headings alone, and then no table is printed.
  if (rows.size() > 1) {
    for (const Row& row : rows) {
      // The * in the format reads its width as an int, so the size_t widths must be cast before
      // they go through printf's variable arguments.
      std::printf(" %-*s  %-*s  %s\n", static_cast<int>(addressWidth), row.address.c_str(),
                  static_cast<int>(clientWidth), row.client.c_str(), row.port.c_str());
    }
  }
  // Notes go to standard output after the table, so they never split its rows.
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  return anyAsked ? tools::kExitSuccess : tools::kExitFailure;
}

const tools::CommandRegistration registration(
    "sonvel",
    {"ports", "ports",
     "list the MIDI destinations of JACK and the ALSA sequencer the music can go to", ports});

}  // namespace
