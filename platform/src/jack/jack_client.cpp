/*
 * Opens a client on a named or default JACK server and, when that fails, works out a one-line
 * reason from the status bits and the server's name.
 */
#include "jack/jack_client.hpp"

#include <cstdlib>
#include <mutex>

namespace platform::ports {

namespace {

extern "C" void ignore_jack_message(const char*) {}

void quiet_jack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(&ignore_jack_message);
    jack_set_info_function(&ignore_jack_message);
  });
}

}  // namespace

jack_client_t* open_jack_client(const std::string& name, const std::string& server,
                                std::string* why) {
  quiet_jack();
  jack_status_t status{};
  // libjack reads the server argument only with JackServerName set; an empty name leaves the
  // choice of server to it.
  const auto options =
      static_cast<jack_options_t>(JackNoStartServer | (server.empty() ? 0 : JackServerName));
  jack_client_t* client = jack_client_open(name.c_str(), options, &status, server.c_str());
  if (client != nullptr) return client;
  std::string named = server;
  if (named.empty()) {
    const char* fromEnvironment = std::getenv("JACK_DEFAULT_SERVER");
    named = fromEnvironment != nullptr ? fromEnvironment : "";
  }
  *why = (named.empty() ? std::string("no JACK server is running")
                        : "no JACK server named '" + named + "' is running");
  // JackServerFailed means the server could not be reached; a failure without it is reported as a
  // refusal.
  if ((status & JackServerFailed) == 0 && (status & JackFailure) != 0) {
    *why = "the JACK server refused the client '" + name + "'";
  }
  return nullptr;
}

}  // namespace platform::ports
