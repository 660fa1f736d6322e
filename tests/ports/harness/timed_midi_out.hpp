#pragma once
// A MIDI output that hands every call on to another and keeps, for each send,
// the bytes and the JACK frame clock read just before and just after it: the
// window the frame of its send time lies in.

#include <cstdint>
#include <mutex>
#include <vector>

#include "harness/jack_recorder.hpp"
#include "platform/services.hpp"

namespace ports_test {

std::vector<std::uint8_t> short_bytes(platform::DWORD message);

// What a port sends for midiOutReset: on every channel the sustain pedal let
// go, then All Notes Off.
std::vector<std::vector<std::uint8_t>> port_reset_messages();

struct TimedSend {
  enum class Kind { Short, Long, Reset };
  Kind kind;
  std::vector<std::uint8_t> bytes;  // empty for a reset
  std::uint32_t before;
  std::uint32_t after;
};

// The sends as the messages that reach the port: a reset becomes
// port_reset_messages(), all in its window.
std::vector<TimedSend> expand(const std::vector<TimedSend>& sends);

class TimedMidiOut final : public platform::MidiOut {
 public:
  TimedMidiOut(platform::MidiOut& inner, const JackRecorder& clock)
      : inner_(inner), clock_(clock) {}

  platform::MMRESULT midiOutOpen(platform::HMIDIOUT* handle, platform::UINT deviceId,
                                 platform::DWORD_PTR callback, platform::DWORD_PTR instance,
                                 platform::DWORD flags) override {
    return inner_.midiOutOpen(handle, deviceId, callback, instance, flags);
  }
  platform::MMRESULT midiOutClose(platform::HMIDIOUT handle) override {
    return inner_.midiOutClose(handle);
  }
  platform::MMRESULT midiOutReset(platform::HMIDIOUT handle) override;
  platform::MMRESULT midiOutShortMsg(platform::HMIDIOUT handle, platform::DWORD message) override;
  platform::MMRESULT midiOutLongMsg(platform::HMIDIOUT handle, platform::MIDIHDR* header,
                                    platform::UINT headerSize) override;
  platform::MMRESULT midiOutPrepareHeader(platform::HMIDIOUT handle, platform::MIDIHDR* header,
                                          platform::UINT headerSize) override {
    return inner_.midiOutPrepareHeader(handle, header, headerSize);
  }
  platform::MMRESULT midiOutUnprepareHeader(platform::HMIDIOUT handle, platform::MIDIHDR* header,
                                            platform::UINT headerSize) override {
    return inner_.midiOutUnprepareHeader(handle, header, headerSize);
  }

  std::vector<TimedSend> sends() const;

 private:
  template <class Call>
  platform::MMRESULT timed(TimedSend::Kind kind, std::vector<std::uint8_t> bytes, Call call);

  platform::MidiOut& inner_;
  const JackRecorder& clock_;
  mutable std::mutex mutex_;
  std::vector<TimedSend> sends_;
};

}  // namespace ports_test
