#pragma once
// A MIDI output and a sound device that are made at their first call. The synth
// loads a sound font and the mixer opens the audio device; a host that plays
// only music never calls the sound device, and one that plays only effects
// never calls the MIDI output, so neither pays for the other.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/services.hpp"

namespace platform {

// The one made service; the first caller makes it, and any other caller at
// that moment waits for it.
template <typename Service>
class MadeOnFirstCall {
 public:
  using Maker = std::function<std::unique_ptr<Service>()>;
  explicit MadeOnFirstCall(Maker make) : make_(std::move(make)) {}

  Service& get() {
    std::call_once(once_, [this] {
      made_ = make_();
      make_ = nullptr;
    });
    return *made_;
  }

 private:
  std::once_flag once_;
  Maker make_;
  std::unique_ptr<Service> made_;
};

class FirstCallMidiOut final : public MidiOut {
 public:
  explicit FirstCallMidiOut(MadeOnFirstCall<MidiOut>::Maker make) : out_(std::move(make)) {}

  MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                       DWORD flags) override {
    return out_.get().midiOutOpen(handle, deviceId, callback, instance, flags);
  }
  MMRESULT midiOutClose(HMIDIOUT handle) override { return out_.get().midiOutClose(handle); }
  MMRESULT midiOutReset(HMIDIOUT handle) override { return out_.get().midiOutReset(handle); }
  MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message) override {
    return out_.get().midiOutShortMsg(handle, message);
  }
  MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return out_.get().midiOutLongMsg(handle, header, headerSize);
  }
  MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return out_.get().midiOutPrepareHeader(handle, header, headerSize);
  }
  MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize) override {
    return out_.get().midiOutUnprepareHeader(handle, header, headerSize);
  }

 private:
  MadeOnFirstCall<MidiOut> out_;
};

class FirstCallDirectSound final : public DirectSound {
 public:
  explicit FirstCallDirectSound(MadeOnFirstCall<DirectSound>::Maker make)
      : sound_(std::move(make)) {}

  HRESULT DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) override {
    return sound_.get().DirectSoundCreate(deviceGuid, device, outer);
  }

 private:
  MadeOnFirstCall<DirectSound> sound_;
};

}  // namespace platform
