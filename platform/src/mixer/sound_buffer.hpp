/*
 * Declares three reference-counted classes behind the DirectSound interfaces. The device hands out
 * buffers; a secondary buffer acts through its voice in the engine, while the primary keeps little
 * more than a playing flag and passes a mix format on. The objects delete themselves in Release,
 * so a host must call it once for each reference it holds and not touch the object after the last.
 */
#pragma once
// The buffers and the device of the mixer, with the calls' own refusals.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "mixer/engine.hpp"
#include "platform/services.hpp"

namespace platform::mixer {

class MixerDevice;

// A secondary buffer: its own play state over shared sample memory.
class SoundBuffer final : public IDirectSoundBuffer {
 public:
  // The default settings describe a stopped voice at position 0 and the format's own rate.
  SoundBuffer(Engine& engine, DWORD flags, std::shared_ptr<SampleData> data,
              const VoiceControl& settings = {});

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* region1Bytes, void** region2,
               DWORD* region2Bytes, DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* region1, DWORD region1Bytes, void* region2, DWORD region2Bytes) override;

  // A new buffer on the same samples, stopped, with this one's frequency, pan and volume.
  SoundBuffer* duplicate();

 private:
  // Private, so that Release is the way to destroy a buffer and none can live on the stack.
  ~SoundBuffer() override;

  Engine& engine_;
  const DWORD flags_;
  // Must stay declared before voice_: members are set up in this order, and the constructor copies
  // the pointer here before moving it into the voice.
  const std::shared_ptr<SampleData> data_;
  Voice* const voice_;
  std::atomic<ULONG> references_{1};
};

// The primary buffer: only its format means anything; it holds no samples.
class PrimaryBuffer final : public IDirectSoundBuffer {
 public:
  PrimaryBuffer(Engine& engine, MixerDevice& device);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetStatus(DWORD* status) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* region1Bytes, void** region2,
               DWORD* region2Bytes, DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetFormat(const WAVEFORMATEX* format) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* region1, DWORD region1Bytes, void* region2, DWORD region2Bytes) override;

 private:
  ~PrimaryBuffer() override = default;

  Engine& engine_;
  MixerDevice& device_;
  std::atomic<ULONG> references_{1};
  // Atomic, as host threads may set and read it without a mutex.
  std::atomic<bool> playing_{false};
};

class MixerDevice final : public IDirectSound {
 public:
  explicit MixerDevice(Engine& engine);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                            void* outer) override;
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                               IDirectSoundBuffer** duplicate) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

  // The primary buffer lets go of the device it belongs to.
  void primary_released();

 private:
  ~MixerDevice() override = default;

  Engine& engine_;
  std::atomic<ULONG> references_{1};
  std::atomic<DWORD> level_{0};
  // Guards primary_ while it is looked up, made or cleared.
  std::mutex primaryMutex_;
  // Not a counted reference: the primary holds one on the device, and one back would keep both
  // alive for good. PrimaryBuffer::Release clears it through primary_released.
  PrimaryBuffer* primary_ = nullptr;
};

}  // namespace platform::mixer
