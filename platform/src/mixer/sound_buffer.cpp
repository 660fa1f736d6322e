/*
 * Carries out the DirectSound buffer and device calls on top of the mixing engine. The device
 * checks a description and makes either a secondary buffer, which has its own voice in the engine
 * and shares sample memory with its duplicates, or the primary buffer, which carries a mix format
 * and a playing flag. Calls on a secondary buffer check their arguments and then pass the change
 * to the engine. Samples are written between Lock and Unlock, and the engine takes them over when
 * the last open lock closes. Objects delete themselves when their reference count reaches zero.
 */
#include "mixer/sound_buffer.hpp"

#include <algorithm>
#include <new>

#include "platform/sound_rules.hpp"

namespace platform::mixer {
namespace {

// Widened before the shift, as shifting a 32-bit value by 32 is undefined. Frame 3 becomes 3 *
// 2^32.
std::uint64_t frames_to_position(DWORD frames) { return std::uint64_t{frames} << 32; }

}  // namespace

// ---- secondary buffers ----

SoundBuffer::SoundBuffer(Engine& engine, DWORD flags, std::shared_ptr<SampleData> data,
                         const VoiceControl& settings)
    : engine_(engine),
      flags_(flags),
      data_(data),
      voice_(engine.add_voice(std::move(data), settings)) {}

SoundBuffer::~SoundBuffer() { engine_.release_voice(voice_); }

ULONG SoundBuffer::AddRef() { return references_.fetch_add(1) + 1; }

ULONG SoundBuffer::Release() {
  // The count is kept in a local, because after the delete no member may be read.
  const ULONG left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT SoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
  if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
  // The position's upper 32 bits are whole frames: frame 100 of 4-byte frames is byte 400.
  const WORD blockAlign = data_->format.nBlockAlign;
  // What has been mixed is what has been played; the mixer writes nothing ahead.
  const auto bytes = static_cast<DWORD>((engine_.control(voice_).position >> 32) * blockAlign);
  if (playCursor != nullptr) *playCursor = bytes;
  if (writeCursor != nullptr) *writeCursor = bytes;
  return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(DWORD* frequency) {
  // The capability comes first, so a buffer made without it answers so even for a null pointer.
  if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  const DWORD set = engine_.control(voice_).frequency;
  *frequency = set != 0 ? set : data_->format.nSamplesPerSec;
  return DS_OK;
}

HRESULT SoundBuffer::GetStatus(DWORD* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  const VoiceControl control = engine_.control(voice_);
  *status = control.playing ? (DSBSTATUS_PLAYING | (control.looping ? DSBSTATUS_LOOPING : 0)) : 0;
  return DS_OK;
}

// Hands out the range in up to two pieces, as it may run past the end and go on at the start. In a
// buffer of 1000 bytes, offset 800 and 300 bytes give 200 bytes at 800 and 100 at 0. The pieces
// are recorded so that Unlock can recognise them.
HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* region1Bytes,
                          void** region2, DWORD* region2Bytes, DWORD flags) {
  if (region1 == nullptr || region1Bytes == nullptr) return DSERR_INVALIDPARAM;
  if (!lock_flags_accepted(flags)) return DSERR_INVALIDPARAM;
  SampleData& data = *data_;
  if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) GetCurrentPosition(nullptr, &offset);
  // The whole buffer from the offset on, round to the offset again.
  if ((flags & DSBLOCK_ENTIREBUFFER) != 0) bytes = data.bytes;
  // An offset inside the buffer keeps the subtraction below from wrapping, and a length up to the
  // buffer's size keeps the second piece from running into the first.
  if (offset >= data.bytes || bytes == 0 || bytes > data.bytes) return DSERR_INVALIDPARAM;
  const DWORD first = std::min(bytes, data.bytes - offset);
  const DWORD second = bytes - first;
  // Refuses, before anything is recorded, a caller who could not be told of the wrapped piece.
  if (second > 0 && (region2 == nullptr || region2Bytes == nullptr)) return DSERR_INVALIDPARAM;
  // Held from the look at locks to the new entry, so two first locks cannot both start a write.
  std::lock_guard lock(data.lockMutex);
  std::uint8_t* memory = nullptr;
  try {
    // Every open lock of the data writes into the same memory.
    memory = data.locks.empty() ? engine_.begin_write(data) : data.written->pcm.get();
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  void* secondRegion = second > 0 ? memory : nullptr;
  *region1 = memory + offset;
  *region1Bytes = first;
  if (region2 != nullptr) *region2 = secondRegion;
  if (region2Bytes != nullptr) *region2Bytes = second;
  data.locks.push_back(SampleData::Locked{*region1, first, secondRegion, second});
  return DS_OK;
}

HRESULT SoundBuffer::Unlock(void* region1, DWORD region1Bytes, void* region2, DWORD region2Bytes) {
  SampleData& data = *data_;
  std::lock_guard lock(data.lockMutex);
  // Only what Lock gave, and no more of it than it gave.
  const auto found =
      std::find_if(data.locks.begin(), data.locks.end(),
                   [&](const SampleData::Locked& l) { return l.region1 == region1; });
  // Smaller sizes and a null second region are taken; the whole lock closes even so.
  if (found == data.locks.end() || region1Bytes > found->bytes1 ||
      (region2 != nullptr && region2 != found->region2) || region2Bytes > found->bytes2) {
    return DSERR_INVALIDPARAM;
  }
  // Erased before the test below, so that an empty list means this was the last open lock.
  data.locks.erase(found);
  // What was written is heard from the last Unlock on; duplicates hear it too.
  if (data.locks.empty()) engine_.end_write(data);
  return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  engine_.note_play();
  engine_.play(voice_, (flags & DSBPLAY_LOOPING) != 0);
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD position) {
  const SampleData& data = *data_;
  if (position >= data.bytes) return DSERR_INVALIDPARAM;
  // The division rounds down to a whole frame: byte 10 of 4-byte frames becomes frame 2, which
  // starts at byte 8.
  engine_.set_position(voice_, frames_to_position(position / data.format.nBlockAlign));
  return DS_OK;
}

HRESULT SoundBuffer::SetFormat(const WAVEFORMATEX*) { return DSERR_INVALIDCALL; }

// Capability, then range, then the engine; SetPan and SetVolume follow the same order, and a
// refused value does not reach the voice.
HRESULT SoundBuffer::SetFrequency(DWORD frequency) {
  if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
  if (!frequency_accepted(frequency)) return DSERR_INVALIDPARAM;
  engine_.set_frequency(voice_, frequency);
  return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) {
  if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
  if (!pan_accepted(pan)) return DSERR_INVALIDPARAM;
  engine_.set_pan(voice_, pan);
  return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG volume) {
  if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
  if (!volume_accepted(volume)) return DSERR_INVALIDPARAM;
  engine_.set_volume(voice_, volume);
  return DS_OK;
}

HRESULT SoundBuffer::Stop() {
  engine_.stop(voice_);
  return DS_OK;
}

// Shares the sample data and passes on a copy of the current settings. The new object starts with
// one reference, which the caller owns; a failed allocation is caught in DuplicateSoundBuffer.
SoundBuffer* SoundBuffer::duplicate() {
  return new SoundBuffer(engine_, flags_, data_, engine_.control(voice_));
}

// ---- the primary buffer ----

PrimaryBuffer::PrimaryBuffer(Engine& engine, MixerDevice& device)
    : engine_(engine), device_(device) {
  // Given back at the end of PrimaryBuffer::Release; it keeps device_ valid for this object's
  // whole life.
  device_.AddRef();
}

ULONG PrimaryBuffer::AddRef() { return references_.fetch_add(1) + 1; }

ULONG PrimaryBuffer::Release() {
  const ULONG left = references_.fetch_sub(1) - 1;
  if (left == 0) {
    // A local reference, since device_ is gone after the delete. The device forgets the buffer
    // first and is released last, because that Release may delete the device and its mutex.
    MixerDevice& device = device_;
    device.primary_released();
    delete this;
    device.Release();
  }
  return left;
}

HRESULT PrimaryBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
  if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
  if (playCursor != nullptr) *playCursor = 0;
  if (writeCursor != nullptr) *writeCursor = 0;
  return DS_OK;
}

HRESULT PrimaryBuffer::GetFrequency(DWORD*) { return DSERR_CONTROLUNAVAIL; }

HRESULT PrimaryBuffer::GetStatus(DWORD* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  *status = playing_.load() ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
  return DS_OK;
}

// The primary's memory is the mixer's own, never handed out.
HRESULT PrimaryBuffer::Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) {
  return DSERR_INVALIDCALL;
}

HRESULT PrimaryBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
  // The primary buffer only ever plays looping.
  if (reserved != 0 || (flags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;
  // Changes just the flag that GetStatus reports; the engine is not told.
  playing_.store(true);
  return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD) { return DSERR_INVALIDCALL; }

HRESULT PrimaryBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (format == nullptr) return DSERR_INVALIDPARAM;
  const WAVEFORMATEX pcm = read_pcm_format(format);
  if (!pcm_format_accepted(pcm)) return DSERR_BADFORMAT;
  // Once sound has gone out, the output keeps its format, as a device that
  // cannot change its rate while running; the primary still takes the call.
  engine_.set_mix_format(pcm);
  return DS_OK;
}

HRESULT PrimaryBuffer::SetFrequency(DWORD) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::SetPan(LONG) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::SetVolume(LONG) { return DSERR_CONTROLUNAVAIL; }

HRESULT PrimaryBuffer::Stop() {
  playing_.store(false);
  return DS_OK;
}

HRESULT PrimaryBuffer::Unlock(void*, DWORD, void*, DWORD) { return DSERR_INVALIDCALL; }

// ---- the device ----

MixerDevice::MixerDevice(Engine& engine) : engine_(engine) { engine_.count_device(); }

ULONG MixerDevice::AddRef() { return references_.fetch_add(1) + 1; }

ULONG MixerDevice::Release() {
  const ULONG left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT MixerDevice::SetCooperativeLevel(HWND, DWORD level) {
  if (!cooperative_level_accepted(level)) return DSERR_INVALIDPARAM;
  level_.store(level);
  return DS_OK;
}

void MixerDevice::primary_released() {
  // The same mutex as in CreateSoundBuffer; once the pointer is null, the next request makes a new
  // primary.
  std::lock_guard lock(primaryMutex_);
  primary_ = nullptr;
}

HRESULT MixerDevice::CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                       void* outer) {
  // Past this check *buffer is null until a buffer exists, so a refusal does not leave a stale
  // pointer behind.
  if (buffer == nullptr) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (description == nullptr || outer != nullptr) return DSERR_INVALIDPARAM;
  if (description->dwSize != DSBUFFERDESC_SIZE_FIVE_FIELDS &&
      description->dwSize != sizeof(DSBUFFERDESC)) {
    return DSERR_INVALIDPARAM;
  }
  if ((description->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
    // The primary holds no samples, so a size or a format in its description is an error; the
    // format comes later through SetFormat.
    if (description->dwBufferBytes != 0 || description->lpwfxFormat != nullptr ||
        (description->dwFlags & DSBCAPS_CTRLFREQUENCY) != 0) {
      return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(primaryMutex_);
    // One primary per device at a time: a further request gets the same object with one more
    // reference.
    if (primary_ != nullptr) {
      primary_->AddRef();
    } else {
      primary_ = new PrimaryBuffer(engine_, *this);
    }
    *buffer = primary_;
    return DS_OK;
  }
  if (description->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
  const WAVEFORMATEX format = read_pcm_format(description->lpwfxFormat);
  if (!pcm_format_accepted(format)) return DSERR_BADFORMAT;
  if (!secondary_size_accepted(description->dwBufferBytes)) return DSERR_INVALIDPARAM;
  try {
    auto data = std::make_shared<SampleData>();
    data->format = format;
    data->format.cbSize = 0;
    data->bytes = description->dwBufferBytes;
    data->current = make_silent_samples(data->format, data->bytes);
    *buffer = new SoundBuffer(engine_, description->dwFlags, std::move(data));
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

HRESULT MixerDevice::DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                          IDirectSoundBuffer** duplicate) {
  if (duplicate == nullptr) return DSERR_INVALIDPARAM;
  *duplicate = nullptr;
  if (original == nullptr) return DSERR_INVALIDPARAM;
  // Tested first, so a primary gets a different answer from an object of a foreign class, which
  // fails the next cast.
  if (dynamic_cast<PrimaryBuffer*>(original) != nullptr) return DSERR_INVALIDCALL;
  auto* secondary = dynamic_cast<SoundBuffer*>(original);
  if (secondary == nullptr) return DSERR_INVALIDPARAM;
  try {
    *duplicate = secondary->duplicate();
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

}  // namespace platform::mixer
