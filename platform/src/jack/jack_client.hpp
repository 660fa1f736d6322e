#pragma once
// Opening a JACK client the way both the sink and the listing do: never
// starting a server, and with libjack's own messages kept off stderr (the
// caller says in one line what went wrong).

#include <jack/jack.h>

#include <string>

namespace platform::ports {

// Null with *why when no server can be reached.
jack_client_t* open_jack_client(const std::string& name, const std::string& server,
                                std::string* why);

}  // namespace platform::ports
