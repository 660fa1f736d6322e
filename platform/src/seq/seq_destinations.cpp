/*
 * Lists the sequencer ports that a MIDI output can send to. It opens a short-lived sequencer
 * handle, walks each client and its ports, and closes the handle before returning. If the
 * sequencer cannot be opened, the list comes back empty with the reason in `unavailable`.
 */
#include <alsa/asoundlib.h>

#include "audio_out/quiet_alsa.hpp"
#include "midi_ports/port_backends.hpp"

namespace platform::ports {

DestinationList list_seq_destinations(const PortOptions& options) {
  DestinationList list;
  list.kind = PortKind::Seq;
  audio_out::quiet_alsa();
  snd_seq_t* seq = nullptr;
  if (const int error = snd_seq_open(&seq, options.sequencer.c_str(), SND_SEQ_OPEN_OUTPUT, 0);
      error < 0) {
    list.unavailable =
        "cannot open the ALSA sequencer '" + options.sequencer + "' (" + snd_strerror(error) + ")";
    return list;
  }
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_malloc(&client);
  snd_seq_port_info_malloc(&port);
  // Both bits are needed: one permits writing, the other permits a subscription for writing.
  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  // The query finds the next higher number, so -1 makes client 0 the first candidate.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    snd_seq_port_info_set_client(port, id);
    // Starts again for each client; otherwise the search would go on from the previous client's
    // last port.
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if ((caps & kWritable) != kWritable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
      list.destinations.push_back(
          {std::to_string(id) + ":" + std::to_string(snd_seq_port_info_get_port(port)),
           snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(port)});
    }
  }
  snd_seq_port_info_free(port);
  snd_seq_client_info_free(client);
  snd_seq_close(seq);
  return list;
}

}  // namespace platform::ports
