/*
 * Puts the project's own sound interfaces in front of the system's DirectSound objects.
 * DirectSoundCreate yields a SystemDevice, whose CreateSoundBuffer and DuplicateSoundBuffer yield
 * SystemBuffers, and hand_over does the wrapping for all three. Calls go straight to the wrapped
 * object and its result codes come back, while DWORD outputs pass through locals of the system's
 * type. The wrappers keep no reference count of their own.
 */
#include "platform/win32_platform.hpp"

// The system's headers come after ours: they define macros named like the
// constants that ours declare.
#include <windows.h>
// The multimedia and sound headers build on windows.h.
#include <dsound.h>
#include <mmsystem.h>

namespace platform::win32 {

namespace {

// The system's sound objects behind our interfaces. Each of ours holds one
// system object and lives as long as its references: AddRef and Release go
// to the system's object, and the last Release frees ours too.
class SystemBuffer final : public platform::IDirectSoundBuffer {
 public:
  // Takes over the caller's reference to the system buffer without adding one; the matching
  // Release gives it back.
  explicit SystemBuffer(::IDirectSoundBuffer* buffer) : buffer_(buffer) {}

  ::IDirectSoundBuffer* system() const { return buffer_; }

  ULONG AddRef() override { return buffer_->AddRef(); }
  ULONG Release() override {
    const ULONG left = buffer_->Release();
    // The system's count has reached 0, so its object is gone and the wrapper goes with it. Only
    // the local may be used after this.
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    ::DWORD play = 0;
    ::DWORD write = 0;
    // A null from the caller stays null for the system, which decides what that means. The locals
    // start at 0, so a failing call that writes nothing leaves 0 in the caller's variables.
    const HRESULT result = buffer_->GetCurrentPosition(playCursor != nullptr ? &play : nullptr,
                                                       writeCursor != nullptr ? &write : nullptr);
    if (playCursor != nullptr) *playCursor = play;
    if (writeCursor != nullptr) *writeCursor = write;
    return result;
  }
  HRESULT GetFrequency(DWORD* frequency) override {
    ::DWORD value = 0;
    const HRESULT result = buffer_->GetFrequency(frequency != nullptr ? &value : nullptr);
    if (frequency != nullptr) *frequency = value;
    return result;
  }
  HRESULT GetStatus(DWORD* status) override {
    ::DWORD value = 0;
    const HRESULT result = buffer_->GetStatus(status != nullptr ? &value : nullptr);
    if (status != nullptr) *status = value;
    return result;
  }
  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* region1Bytes, void** region2,
               DWORD* region2Bytes, DWORD flags) override {
    ::DWORD bytes1 = 0;
    ::DWORD bytes2 = 0;
    // A range running past the end of the buffer comes back as two regions: in a 1000-byte buffer,
    // 300 bytes from offset 800 give 200 bytes and then 100 from the start. The region pointers
    // are written directly, only the sizes go through locals.
    const HRESULT result =
        buffer_->Lock(offset, bytes, region1, region1Bytes != nullptr ? &bytes1 : nullptr, region2,
                      region2Bytes != nullptr ? &bytes2 : nullptr, flags);
    if (region1Bytes != nullptr) *region1Bytes = bytes1;
    if (region2Bytes != nullptr) *region2Bytes = bytes2;
    return result;
  }
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
    return buffer_->Play(reserved, priority, flags);
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    return buffer_->SetCurrentPosition(position);
  }
  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    // The cast holds only while both records have the same layout, which types_agree.cpp checks
    // field by field.
    return buffer_->SetFormat(reinterpret_cast<const ::WAVEFORMATEX*>(format));
  }
  HRESULT SetFrequency(DWORD frequency) override { return buffer_->SetFrequency(frequency); }
  HRESULT SetPan(LONG pan) override { return buffer_->SetPan(pan); }
  HRESULT SetVolume(LONG volume) override { return buffer_->SetVolume(volume); }
  HRESULT Stop() override { return buffer_->Stop(); }
  HRESULT Unlock(void* region1, DWORD region1Bytes, void* region2, DWORD region2Bytes) override {
    return buffer_->Unlock(region1, region1Bytes, region2, region2Bytes);
  }

 private:
  // Private, so outside code cannot delete a SystemBuffer directly. It releases nothing, since
  // Release has already brought the count to 0.
  ~SystemBuffer() override = default;
  ::IDirectSoundBuffer* buffer_;
};

// The system's object, if it made one, behind one of ours in *out; one that
// cannot be wrapped is released again.
template <typename Ours, typename Theirs, typename Interface>
HRESULT hand_over(HRESULT result, Theirs* made, Interface** out) {
  // The callers pass the system a null in this case too, so there is no object to release.
  if (out == nullptr) return result;
  *out = nullptr;
  // Without an object, as after a failed call, the caller gets the system's result and a null
  // *out.
  if (made == nullptr) return result;
  // A failed allocation becomes a result code instead of an exception leaving the interface.
  // Releasing the system's object here gives up the reference that the wrapper would have owned.
  try {
    *out = new Ours(made);
  } catch (...) {
    made->Release();
    return DSERR_OUTOFMEMORY;
  }
  return result;
}

class SystemDevice final : public platform::IDirectSound {
 public:
  explicit SystemDevice(::IDirectSound* device) : device_(device) {}

  ULONG AddRef() override { return device_->AddRef(); }
  // Counts as SystemBuffer does: the system's object holds the number, and the wrapper ends with
  // it.
  ULONG Release() override {
    const ULONG left = device_->Release();
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, platform::IDirectSoundBuffer** buffer,
                            void* outer) override {
    ::IDirectSoundBuffer* made = nullptr;
    // The system tells the form of the description by its dwSize, so the five-field record can go
    // where the longer current one is declared.
    const HRESULT result = device_->CreateSoundBuffer(
        reinterpret_cast<const ::DSBUFFERDESC*>(description), buffer != nullptr ? &made : nullptr,
        static_cast<::IUnknown*>(outer));
    return hand_over<SystemBuffer>(result, made, buffer);
  }
  HRESULT DuplicateSoundBuffer(platform::IDirectSoundBuffer* original,
                               platform::IDirectSoundBuffer** duplicate) override {
    // Only buffers of this device can be duplicated; the system says what
    // becomes of a null one.
    auto* ours = dynamic_cast<SystemBuffer*>(original);
    // Another implementation of the interface has no system buffer to pass on, so it is refused
    // before the call.
    if (original != nullptr && ours == nullptr) return DSERR_INVALIDPARAM;
    ::IDirectSoundBuffer* made = nullptr;
    const HRESULT result = device_->DuplicateSoundBuffer(ours != nullptr ? ours->system() : nullptr,
                                                         duplicate != nullptr ? &made : nullptr);
    return hand_over<SystemBuffer>(result, made, duplicate);
  }
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    return device_->SetCooperativeLevel(reinterpret_cast<::HWND>(window), level);
  }

 private:
  ~SystemDevice() override = default;

  ::IDirectSound* device_;
};

class SystemDirectSound final : public DirectSound {
 public:
  HRESULT DirectSoundCreate(const void* deviceGuid, platform::IDirectSound** device,
                            void* outer) override {
    ::IDirectSound* made = nullptr;
    // A null deviceGuid means the default sound device.
    const HRESULT result =
        ::DirectSoundCreate(static_cast<const ::GUID*>(deviceGuid),
                            device != nullptr ? &made : nullptr, static_cast<::IUnknown*>(outer));
    return hand_over<SystemDevice>(result, made, device);
  }
};

}  // namespace

// Opens no device yet; that happens at each DirectSoundCreate call.
std::unique_ptr<DirectSound> make_direct_sound() { return std::make_unique<SystemDirectSound>(); }

}  // namespace platform::win32
