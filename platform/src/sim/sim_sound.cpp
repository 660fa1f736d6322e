#include "sim/sim_sound.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <span>

#include "platform/sound_rules.hpp"
#include "sim/sample_memory.hpp"

namespace platform::sim {

namespace {

// The write cursor runs this far ahead of a playing buffer's play cursor.
constexpr std::uint64_t kWriteLeadMs = 10;
// A fresh primary buffer plays this format until SetFormat changes it.
constexpr WAVEFORMATEX kPrimaryDefaultFormat{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};

// A buffer's samples, in memory from the device's sample memory, which it
// goes back to with the last buffer that shares it.
class Samples {
 public:
  Samples(SampleMemory& memory, std::size_t count)
      : memory_(memory), block_(memory.take(count)), size_(count) {
    if (block_.bytes == nullptr) throw std::bad_alloc();
  }
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;
  ~Samples() { memory_.give_back(block_); }

  std::uint8_t* data() const { return block_.bytes; }
  std::span<const std::uint8_t> bytes() const { return {block_.bytes, size_}; }

 private:
  SampleMemory& memory_;
  SampleMemory::Block block_;
  std::size_t size_;
};

struct OutstandingLock {
  void* region1;
  DWORD bytes1;
  void* region2;
  DWORD bytes2;
};

}  // namespace

class SimBuffer;
class SimDevice;

struct SimSound::Model {
  Model(const SimTime& t, FaultPlan& f) : time(t), faults(f) {}

  void violation(const char* call, const void* object, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "%s: %s (object %p)", call, what, object);
    violations.emplace_back(text);
  }

  const SimTime& time;
  FaultPlan& faults;
  // Before the buffers, which give their memory back to it as they go.
  SampleMemory sampleMemory;
  // Objects are never destroyed before the model: one whose references are
  // gone stays as a tombstone, so that a stray call through its pointer is
  // caught here instead of touching freed memory.
  std::vector<std::unique_ptr<SimDevice>> devices;
  std::vector<std::unique_ptr<SimBuffer>> buffers;
  std::map<const IDirectSoundBuffer*, SimBuffer*> byPointer;
  SimBuffer* lastPrimary = nullptr;
  HWND window = 0;
  DWORD level = 0;
  std::vector<std::string> violations;
};

using Model = SimSound::Model;

class SimBuffer final : public IDirectSoundBuffer {
 public:
  // A secondary buffer with fresh memory, or a duplicate sharing `shared`.
  SimBuffer(Model& model, DWORD flags, const WAVEFORMATEX& format, DWORD bytes,
            std::shared_ptr<Samples> shared)
      : model_(model),
        primary_(false),
        flags_(flags),
        size_(bytes),
        format_(format),
        samples_(std::move(shared)),
        frequency_(format.nSamplesPerSec) {
    if (!samples_) samples_ = std::make_shared<Samples>(model.sampleMemory, bytes);
  }
  // The primary buffer.
  SimBuffer(Model& model, DWORD flags)
      : model_(model),
        primary_(true),
        flags_(flags),
        size_(0),
        format_(kPrimaryDefaultFormat),
        frequency_(kPrimaryDefaultFormat.nSamplesPerSec) {}
  ~SimBuffer() override = default;

  SimBuffer* duplicate() {
    auto copy = std::make_unique<SimBuffer>(model_, flags_, format_, size_, samples_);
    copy->frequency_ = frequency_;
    copy->pan_ = pan_;
    copy->volume_ = volume_;
    SimBuffer* made = copy.get();
    model_.byPointer[made] = made;
    model_.buffers.push_back(std::move(copy));
    return made;
  }

  bool released() const { return references_ == 0; }
  bool primary() const { return primary_; }

  SoundBufferView view(bool copyContents = true) const {
    SoundBufferView v;
    v.primary = primary_;
    v.flags = flags_;
    v.bytes = size_;
    v.format = format_;
    if (samples_) {
      if (copyContents) v.contents.assign(samples_->bytes().begin(), samples_->bytes().end());
      v.sampleMemory = samples_->data();
    }
    v.references = references_;
    const Position now = position_now();
    v.playState = now.state;
    v.playCursor = now.cursor;
    v.frequency = frequency_;
    v.pan = pan_;
    v.volume = volume_;
    v.released = released();
    return v;
  }

  ULONG AddRef() override {
    if (released()) {
      model_.violation("AddRef", this, "buffer already released");
      return 0;
    }
    return ++references_;
  }

  ULONG Release() override {
    if (released()) {
      model_.violation("Release", this, "buffer already released");
      return 0;
    }
    if (--references_ == 0) {
      // The sample memory goes with the last buffer that shares it.
      samples_.reset();
      state_ = PlayState::Stopped;
      locks_.clear();
    }
    return references_;
  }

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    if (const HRESULT refused = enter(Call::GetCurrentPosition, "GetCurrentPosition")) {
      return refused;
    }
    if (playCursor == nullptr && writeCursor == nullptr) return DSERR_INVALIDPARAM;
    const Position now = position_now();
    const DWORD play = primary_ ? 0 : now.cursor;
    DWORD write = play;
    if (now.state != PlayState::Stopped && !primary_) {
      const std::uint64_t lead = frequency_ * kWriteLeadMs / 1000 * format_.nBlockAlign;
      write = static_cast<DWORD>((play + lead) % size_);
    }
    if (playCursor) *playCursor = play;
    if (writeCursor) *writeCursor = write;
    return DS_OK;
  }

  HRESULT GetFrequency(DWORD* frequency) override {
    if (const HRESULT refused = enter(Call::GetFrequency, "GetFrequency")) return refused;
    if (primary_ || (flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    if (frequency == nullptr) return DSERR_INVALIDPARAM;
    *frequency = frequency_;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (const HRESULT refused = enter(Call::GetStatus, "GetStatus")) return refused;
    if (status == nullptr) return DSERR_INVALIDPARAM;
    switch (position_now().state) {
      case PlayState::Stopped:
        *status = 0;
        break;
      case PlayState::Once:
        *status = DSBSTATUS_PLAYING;
        break;
      case PlayState::Looping:
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        break;
    }
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* region1Bytes, void** region2,
               DWORD* region2Bytes, DWORD flags) override {
    if (const HRESULT refused = enter(Call::Lock, "Lock")) return refused;
    // Without the write-primary level the primary buffer's memory is the device's own.
    if (primary_) return DSERR_INVALIDCALL;
    if (region1 == nullptr || region1Bytes == nullptr) return DSERR_INVALIDPARAM;
    if (!lock_flags_accepted(flags)) return DSERR_INVALIDPARAM;
    if (flags & DSBLOCK_FROMWRITECURSOR) {
      DWORD play = 0;
      GetCurrentPosition(&play, &offset);
    }
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size_;
    if (offset >= size_ || bytes == 0 || bytes > size_) return DSERR_INVALIDPARAM;
    const DWORD first = std::min(bytes, size_ - offset);
    const DWORD rest = bytes - first;
    if (rest != 0 && (region2 == nullptr || region2Bytes == nullptr)) return DSERR_INVALIDPARAM;
    std::uint8_t* data = samples_->data();
    *region1 = data + offset;
    *region1Bytes = first;
    void* second = rest != 0 ? data : nullptr;
    if (region2) *region2 = second;
    if (region2Bytes) *region2Bytes = rest;
    locks_.push_back(OutstandingLock{data + offset, first, second, rest});
    return DS_OK;
  }

  HRESULT Play(DWORD reserved, DWORD /*priority*/, DWORD flags) override {
    if (const HRESULT refused = enter(Call::Play, "Play")) return refused;
    if (reserved != 0) return DSERR_INVALIDPARAM;
    if (primary_) {
      // The primary buffer only ever plays looping.
      if ((flags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;
      state_ = PlayState::Looping;
      return DS_OK;
    }
    // Playing again keeps the cursor where it is and takes the new looping mode.
    rebase();
    state_ = (flags & DSBPLAY_LOOPING) ? PlayState::Looping : PlayState::Once;
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD position) override {
    if (const HRESULT refused = enter(Call::SetCurrentPosition, "SetCurrentPosition")) {
      return refused;
    }
    if (primary_) return DSERR_INVALIDCALL;
    if (position >= size_) return DSERR_INVALIDPARAM;
    rebase();
    cursor_ = position;
    startMs_ = model_.time.now_ms();
    return DS_OK;
  }

  HRESULT SetFormat(const WAVEFORMATEX* format) override {
    if (const HRESULT refused = enter(Call::SetFormat, "SetFormat")) return refused;
    if (!primary_) return DSERR_INVALIDCALL;
    if (format == nullptr) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX read = read_pcm_format(format);
    if (!pcm_format_accepted(read)) return DSERR_BADFORMAT;
    format_ = read;
    frequency_ = read.nSamplesPerSec;
    return DS_OK;
  }

  HRESULT SetFrequency(DWORD frequency) override {
    if (const HRESULT refused = enter(Call::SetFrequency, "SetFrequency")) return refused;
    if (primary_ || (flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
    if (!frequency_accepted(frequency)) return DSERR_INVALIDPARAM;
    // The cursor has run at the old rate until now, and runs at the new one from here.
    rebase();
    frequency_ = frequency == DSBFREQUENCY_ORIGINAL ? format_.nSamplesPerSec : frequency;
    return DS_OK;
  }

  HRESULT SetPan(LONG pan) override {
    if (const HRESULT refused = enter(Call::SetPan, "SetPan")) return refused;
    if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (!pan_accepted(pan)) return DSERR_INVALIDPARAM;
    pan_ = pan;
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    if (const HRESULT refused = enter(Call::SetVolume, "SetVolume")) return refused;
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (!volume_accepted(volume)) return DSERR_INVALIDPARAM;
    volume_ = volume;
    return DS_OK;
  }

  HRESULT Stop() override {
    if (const HRESULT refused = enter(Call::Stop, "Stop")) return refused;
    if (!primary_) rebase();
    state_ = PlayState::Stopped;
    return DS_OK;
  }

  HRESULT Unlock(void* region1, DWORD region1Bytes, void* region2, DWORD region2Bytes) override {
    if (const HRESULT refused = enter(Call::Unlock, "Unlock")) return refused;
    const auto found = std::find_if(locks_.begin(), locks_.end(),
                                    [&](const OutstandingLock& l) { return l.region1 == region1; });
    if (found == locks_.end()) {
      model_.violation("Unlock", this, "region not locked");
      return DSERR_INVALIDPARAM;
    }
    // Fewer bytes than were locked is how a caller says it wrote less.
    if (region1Bytes > found->bytes1 || (region2 != nullptr && region2 != found->region2) ||
        region2Bytes > found->bytes2) {
      model_.violation("Unlock", this, "regions differ from what Lock gave");
      return DSERR_INVALIDPARAM;
    }
    locks_.erase(found);
    return DS_OK;
  }

 private:
  struct Position {
    PlayState state;
    DWORD cursor;
  };

  // Counts the call for fault injection, then refuses a released buffer or a
  // planned fault; 0 lets the call go on.
  HRESULT enter(Call call, const char* name) {
    const bool fault = model_.faults.should_fail(call);
    if (released()) {
      model_.violation(name, this, "buffer already released");
      return DSERR_INVALIDCALL;
    }
    return fault ? DSERR_GENERIC : DS_OK;
  }

  // Where the cursor is now: whole blocks at the current frequency since play
  // began. A buffer played once stops when its cursor reaches the end and is
  // then back at 0, so that playing it again starts it from the beginning.
  Position position_now() const {
    if (primary_ || state_ == PlayState::Stopped) return Position{state_, cursor_};
    const std::uint64_t elapsedMs = model_.time.now_ms() - startMs_;
    const std::uint64_t blocks = elapsedMs * frequency_ / 1000;
    const std::uint64_t reached = cursor_ + blocks * format_.nBlockAlign;
    if (state_ == PlayState::Looping) {
      return Position{state_, static_cast<DWORD>(reached % size_)};
    }
    if (reached >= size_) return Position{PlayState::Stopped, 0};
    return Position{state_, static_cast<DWORD>(reached)};
  }

  // Takes the state worked out for now as the new starting point, before a
  // change of play state, position or rate. Mere observations do not rebase,
  // so that the fraction of a block left over is not lost at every look.
  void rebase() {
    const Position now = position_now();
    state_ = now.state;
    cursor_ = now.cursor;
    startMs_ = model_.time.now_ms();
  }

  Model& model_;
  bool primary_;
  DWORD flags_;
  DWORD size_;
  WAVEFORMATEX format_;
  std::shared_ptr<Samples> samples_;
  ULONG references_ = 1;
  PlayState state_ = PlayState::Stopped;
  // While playing: the cursor at startMs_; while stopped: the cursor itself.
  DWORD cursor_ = 0;
  std::uint64_t startMs_ = 0;
  DWORD frequency_;
  LONG pan_ = 0;
  LONG volume_ = 0;
  std::vector<OutstandingLock> locks_;
};

class SimDevice final : public IDirectSound {
 public:
  explicit SimDevice(Model& model) : model_(model) {}
  ~SimDevice() override = default;

  ULONG AddRef() override {
    if (references_ == 0) {
      model_.violation("AddRef", this, "device already released");
      return 0;
    }
    return ++references_;
  }

  // Buffers made on the device outlive it here; nothing in the plug-ins
  // releases the device while they use its buffers.
  ULONG Release() override {
    if (references_ == 0) {
      model_.violation("Release", this, "device already released");
      return 0;
    }
    return --references_;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                            void* outer) override {
    const bool fault = model_.faults.should_fail(Call::CreateSoundBuffer);
    if (buffer) *buffer = nullptr;
    if (!usable("CreateSoundBuffer")) return DSERR_INVALIDCALL;
    if (fault) return DSERR_GENERIC;
    if (description == nullptr || buffer == nullptr || outer != nullptr) {
      return DSERR_INVALIDPARAM;
    }
    if (description->dwSize != DSBUFFERDESC_SIZE_FIVE_FIELDS &&
        description->dwSize != sizeof(DSBUFFERDESC)) {
      return DSERR_INVALIDPARAM;
    }
    if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) return create_primary(*description, buffer);
    if (description->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX format = read_pcm_format(description->lpwfxFormat);
    if (!pcm_format_accepted(format)) return DSERR_BADFORMAT;
    if (!secondary_size_accepted(description->dwBufferBytes)) return DSERR_INVALIDPARAM;
    // A device out of memory says so, as the system's does.
    try {
      auto made = std::make_unique<SimBuffer>(model_, description->dwFlags, format,
                                              description->dwBufferBytes, nullptr);
      *buffer = keep(std::move(made));
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
  }

  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original,
                               IDirectSoundBuffer** duplicate) override {
    const bool fault = model_.faults.should_fail(Call::DuplicateSoundBuffer);
    if (duplicate) *duplicate = nullptr;
    if (!usable("DuplicateSoundBuffer")) return DSERR_INVALIDCALL;
    if (original == nullptr || duplicate == nullptr) return DSERR_INVALIDPARAM;
    const auto found = model_.byPointer.find(original);
    if (found == model_.byPointer.end()) {
      model_.violation("DuplicateSoundBuffer", original, "not a buffer of this device");
      return DSERR_INVALIDPARAM;
    }
    if (found->second->released()) {
      model_.violation("DuplicateSoundBuffer", original, "original already released");
      return DSERR_INVALIDCALL;
    }
    if (fault) return DSERR_GENERIC;
    if (found->second->primary()) return DSERR_INVALIDCALL;
    *duplicate = found->second->duplicate();
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    const bool fault = model_.faults.should_fail(Call::SetCooperativeLevel);
    if (!usable("SetCooperativeLevel")) return DSERR_INVALIDCALL;
    if (fault) return DSERR_GENERIC;
    if (!cooperative_level_accepted(level)) return DSERR_INVALIDPARAM;
    model_.window = window;
    model_.level = level;
    return DS_OK;
  }

 private:
  bool usable(const char* call) {
    if (references_ != 0) return true;
    model_.violation(call, this, "device already released");
    return false;
  }

  HRESULT create_primary(const DSBUFFERDESC& description, IDirectSoundBuffer** buffer) {
    if (description.dwBufferBytes != 0 || description.lpwfxFormat != nullptr ||
        (description.dwFlags & DSBCAPS_CTRLFREQUENCY) != 0) {
      return DSERR_INVALIDPARAM;
    }
    // The device has one primary buffer; asking again gives it once more.
    if (primary_ != nullptr && !primary_->released()) {
      primary_->AddRef();
      *buffer = primary_;
      return DS_OK;
    }
    primary_ =
        static_cast<SimBuffer*>(keep(std::make_unique<SimBuffer>(model_, description.dwFlags)));
    model_.lastPrimary = primary_;
    *buffer = primary_;
    return DS_OK;
  }

  // All or nothing: a buffer is both owned and known, or neither.
  IDirectSoundBuffer* keep(std::unique_ptr<SimBuffer> made) {
    SimBuffer* raw = made.get();
    model_.buffers.push_back(std::move(made));
    try {
      model_.byPointer[raw] = raw;
    } catch (...) {
      model_.buffers.pop_back();
      throw;
    }
    return raw;
  }

  Model& model_;
  ULONG references_ = 1;
  SimBuffer* primary_ = nullptr;
};

SimSound::SimSound(const SimTime& time, FaultPlan& faults)
    : model_(std::make_unique<Model>(time, faults)) {}

SimSound::~SimSound() = default;

HRESULT SimSound::DirectSoundCreate(const void* deviceGuid, IDirectSound** device, void* outer) {
  const bool fault = model_->faults.should_fail(Call::DirectSoundCreate);
  if (device) *device = nullptr;
  if (fault) return DSERR_NODRIVER;
  if (device == nullptr || outer != nullptr) return DSERR_INVALIDPARAM;
  // Only the default device exists.
  if (deviceGuid != nullptr) return DSERR_NODRIVER;
  model_->devices.push_back(std::make_unique<SimDevice>(*model_));
  *device = model_->devices.back().get();
  return DS_OK;
}

std::size_t SimSound::devices_created() const { return model_->devices.size(); }
HWND SimSound::cooperative_window() const { return model_->window; }
DWORD SimSound::cooperative_level() const { return model_->level; }

std::size_t SimSound::live_buffers() const {
  std::size_t count = 0;
  for (const auto& buffer : model_->buffers) {
    if (!buffer->primary() && !buffer->released()) ++count;
  }
  return count;
}

std::optional<SoundBufferView> SimSound::view(const IDirectSoundBuffer* buffer,
                                              bool copyContents) const {
  const auto found = model_->byPointer.find(buffer);
  if (found == model_->byPointer.end()) return std::nullopt;
  return found->second->view(copyContents);
}

std::optional<SoundBufferView> SimSound::primary_view() const {
  if (model_->lastPrimary == nullptr) return std::nullopt;
  return model_->lastPrimary->view();
}

std::vector<std::string> SimSound::contract_violations() const { return model_->violations; }

}  // namespace platform::sim
