/*
 * Lists the MIDI input ports of a JACK server as destinations, through a short-lived client that
 * is closed before the list is returned.
 */
#include <jack/jack.h>

#include "jack/jack_client.hpp"
#include "midi_ports/port_backends.hpp"

namespace platform::ports {

DestinationList list_jack_destinations(const PortOptions& options) {
  DestinationList list;
  list.kind = PortKind::Jack;
  std::string why;
  jack_client_t* client = open_jack_client(options.clientName + "-ports", options.jackServer, &why);
  if (client == nullptr) {
    list.unavailable = why;
    return list;
  }
  if (const char** names =
          jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** name = names; *name != nullptr; ++name) {
      const std::string full = *name;
      const std::size_t colon = full.find(':');
      // The name splits at its first colon: `synth:in:1` gives `synth` and `in:1`, and one without
      // a colon gives the whole name and an empty second part.
      list.destinations.push_back(
          {full, full.substr(0, colon), colon == std::string::npos ? "" : full.substr(colon + 1)});
    }
    jack_free(names);
  }
  jack_client_close(client);
  return list;
}

}  // namespace platform::ports
