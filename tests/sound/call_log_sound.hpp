/*
 * Stands between a caller and a DirectSound implementation and lists calls as text. LoggedSound
 * wraps the device it creates in a LoggedDevice, which in turn wraps each buffer it makes in a
 * LoggedBuffer. They all append to the one log in LoggedSound, so calls on different buffers keep
 * their relative order. Creating the device, its reference counts and its cooperative level pass
 * through without an entry.
 */
#pragma once
// A sound device that writes down every call made on it and on its buffers,
// with the arguments as they arrive, and passes each call on to the device
// under it. Buffers are named in the order they were made: b1, b2, ...
// The plug-in's call order and its arguments are then read off one list. The
// stand-ins live as long as the device, whatever their references say.

#include <memory>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace sound::test {

using CallLog = std::vector<std::string>;

class LoggedBuffer final : public platform::IDirectSoundBuffer {
 public:
  LoggedBuffer(platform::IDirectSoundBuffer* inner, std::string name, CallLog& log)
      : inner_(inner), name_(std::move(name)), log_(log) {}
  ~LoggedBuffer() override = default;

  platform::IDirectSoundBuffer* inner() const { return inner_; }
  const std::string& name() const { return name_; }

  platform::ULONG AddRef() override {
    // As in the methods below, the note is written before the call is passed on, so a call that
    // fails is listed too, without its result.
    note("AddRef");
    return inner_->AddRef();
  }
  platform::ULONG Release() override {
    note("Release");
    return inner_->Release();
  }
  platform::HRESULT GetCurrentPosition(platform::DWORD* play, platform::DWORD* write) override {
    // Pointer arguments stay out of the entries, as their values could differ from run to run.
    note("GetCurrentPosition");
    return inner_->GetCurrentPosition(play, write);
  }
  platform::HRESULT GetFrequency(platform::DWORD* frequency) override {
    note("GetFrequency");
    return inner_->GetFrequency(frequency);
  }
  platform::HRESULT GetStatus(platform::DWORD* status) override {
    note("GetStatus");
    return inner_->GetStatus(status);
  }
  platform::HRESULT Lock(platform::DWORD offset, platform::DWORD bytes, void** region1,
                         platform::DWORD* bytes1, void** region2, platform::DWORD* bytes2,
                         platform::DWORD flags) override {
    // A lock of 4096 bytes at offset 0 on the first buffer reads "b1.Lock 0 4096"; the flags are
    // not noted.
    note("Lock " + std::to_string(offset) + " " + std::to_string(bytes));
    return inner_->Lock(offset, bytes, region1, bytes1, region2, bytes2, flags);
  }
  platform::HRESULT Play(platform::DWORD reserved, platform::DWORD priority,
                         platform::DWORD flags) override {
    note("Play " + std::to_string(reserved) + " " + std::to_string(priority) + " " +
         std::to_string(flags));
    return inner_->Play(reserved, priority, flags);
  }
  platform::HRESULT SetCurrentPosition(platform::DWORD position) override {
    note("SetCurrentPosition " + std::to_string(position));
    return inner_->SetCurrentPosition(position);
  }
  platform::HRESULT SetFormat(const platform::WAVEFORMATEX* format) override {
    note("SetFormat");
    return inner_->SetFormat(format);
  }
  platform::HRESULT SetFrequency(platform::DWORD frequency) override {
    note("SetFrequency " + std::to_string(frequency));
    return inner_->SetFrequency(frequency);
  }
  platform::HRESULT SetPan(platform::LONG pan) override {
    note("SetPan " + std::to_string(pan));
    return inner_->SetPan(pan);
  }
  platform::HRESULT SetVolume(platform::LONG volume) override {
    note("SetVolume " + std::to_string(volume));
    return inner_->SetVolume(volume);
  }
  platform::HRESULT Stop() override {
    note("Stop");
    return inner_->Stop();
  }
  platform::HRESULT Unlock(void* region1, platform::DWORD bytes1, void* region2,
                           platform::DWORD bytes2) override {
    note("Unlock");
    return inner_->Unlock(region1, bytes1, region2, bytes2);
  }

 private:
  void note(const std::string& call) { log_.push_back(name_ + "." + call); }

  // Not owned: destroying the wrapper does not release it, and its count drops only when the
  // caller's Release is passed on.
  platform::IDirectSoundBuffer* inner_;
  std::string name_;
  CallLog& log_;
};

class LoggedDevice final : public platform::IDirectSound {
 public:
  LoggedDevice(platform::IDirectSound* inner, CallLog& log) : inner_(inner), log_(log) {}

  platform::ULONG AddRef() override { return inner_->AddRef(); }
  platform::ULONG Release() override { return inner_->Release(); }
  platform::HRESULT CreateSoundBuffer(const platform::DSBUFFERDESC* description,
                                      platform::IDirectSoundBuffer** buffer, void* outer) override {
    platform::IDirectSoundBuffer* made = nullptr;
    // The entry has to wait until after this call, since the new buffer's name is part of it:
    // "CreateSoundBuffer 4096 = b1", or "= none" when no buffer came back.
    const platform::HRESULT result = inner_->CreateSoundBuffer(description, &made, outer);
    *buffer = wrap(made);
    log_.push_back("CreateSoundBuffer " + std::to_string(description->dwBufferBytes) + " = " +
                   name_of(*buffer));
    return result;
  }
  platform::HRESULT DuplicateSoundBuffer(platform::IDirectSoundBuffer* original,
                                         platform::IDirectSoundBuffer** duplicate) override {
    // The device below must be given its own buffer, not the wrapper. The cast is unchecked, so
    // original must be a wrapper that wrap() made.
    auto* logged = static_cast<LoggedBuffer*>(original);
    platform::IDirectSoundBuffer* made = nullptr;
    const platform::HRESULT result = inner_->DuplicateSoundBuffer(logged->inner(), &made);
    *duplicate = wrap(made);
    log_.push_back("DuplicateSoundBuffer " + logged->name() + " = " + name_of(*duplicate));
    return result;
  }
  platform::HRESULT SetCooperativeLevel(platform::HWND window, platform::DWORD level) override {
    return inner_->SetCooperativeLevel(window, level);
  }

 private:
  platform::IDirectSoundBuffer* wrap(platform::IDirectSoundBuffer* made) {
    if (made == nullptr) return nullptr;
    // Numbers come from the size of the list, which never shrinks, so a released buffer's name is
    // not used again and a failed create uses up none.
    buffers_.push_back(
        std::make_unique<LoggedBuffer>(made, "b" + std::to_string(buffers_.size() + 1), log_));
    return buffers_.back().get();
  }
  static std::string name_of(platform::IDirectSoundBuffer* buffer) {
    return buffer == nullptr ? "none" : static_cast<LoggedBuffer*>(buffer)->name();
  }

  platform::IDirectSound* inner_;
  CallLog& log_;
  // Holding pointers keeps each wrapper at its address when the vector grows, so the buffers
  // already handed out stay valid.
  std::vector<std::unique_ptr<LoggedBuffer>> buffers_;
};

class LoggedSound final : public platform::DirectSound {
 public:
  explicit LoggedSound(platform::DirectSound& inner) : inner_(inner) {}

  platform::HRESULT DirectSoundCreate(const void* guid, platform::IDirectSound** device,
                                      void* outer) override {
    platform::IDirectSound* made = nullptr;
    const platform::HRESULT result = inner_.DirectSoundCreate(guid, &made, outer);
    // A later successful create replaces this wrapper and destroys its buffers' wrappers with it,
    // so pointers from the earlier device must no longer be used.
    if (made != nullptr) device_ = std::make_unique<LoggedDevice>(made, log);
    *device = device_.get();
    return result;
  }

  // The device and buffer wrappers hold references to this list, so this object must stay in place
  // for as long as they are used.
  CallLog log;

 private:
  platform::DirectSound& inner_;
  std::unique_ptr<LoggedDevice> device_;
};

}  // namespace sound::test
