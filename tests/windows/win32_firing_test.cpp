// A firing of the system's multimedia timer, through the win32 backend,
// allocates nothing: neither the forwarding of a one-shot to its callback, nor
// the arming of the next one from inside it, nor the player's whole clock.
// Every allocation of this program goes through the operators below, which
// count the ones made on any thread but the test's own while a count runs.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "midi/sonvel_instance.hpp"
#include "platform/win32_platform.hpp"

// The kernel's declarations alone, after ours: the multimedia header defines
// macros named like our constants.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<DWORD> testThread{0};
std::atomic<int> elsewhere{0};

void* counted(std::size_t bytes) {
  if (counting.load() && GetCurrentThreadId() != testThread.load()) ++elsewhere;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

void* operator new(std::size_t bytes) {
  if (void* block = counted(bytes)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return counted(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return counted(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// Counts allocations off the test's thread from construction to count().
struct Count {
  Count() {
    testThread = GetCurrentThreadId();
    elsewhere = 0;
    counting = true;
  }
  ~Count() { counting = false; }
  int count() const { return elsewhere.load(); }
};

struct Chain {
  platform::MultimediaTimer* timer;
  int left;
  HANDLE done;
};

void rearm(platform::UINT, platform::UINT, platform::DWORD_PTR user, platform::DWORD_PTR,
           platform::DWORD_PTR) {
  auto* chain = reinterpret_cast<Chain*>(user);
  if (--chain->left == 0 ||
      chain->timer->timeSetEvent(1, 1, rearm, user, platform::TIME_ONESHOT) == 0) {
    SetEvent(chain->done);
  }
}

TEST(Win32Firing, ForwardingAndRearmingAllocateNothing) {
  const std::unique_ptr<platform::MultimediaTimer> timer = platform::win32::make_timer();
  Chain chain{timer.get(), 40, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  const Count count;
  ASSERT_NE(timer->timeSetEvent(1, 1, rearm, reinterpret_cast<platform::DWORD_PTR>(&chain),
                                platform::TIME_ONESHOT),
            0u);
  ASSERT_EQ(WaitForSingleObject(chain.done, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(chain.left, 0) << "every one-shot armed and fired";
  EXPECT_EQ(count.count(), 0);
  CloseHandle(chain.done);
}

// A device that keeps what it is sent in place, and calls nothing.
class QuietMidiOut final : public platform::MidiOut {
 public:
  platform::MMRESULT midiOutOpen(platform::HMIDIOUT* handle, platform::UINT, platform::DWORD_PTR,
                                 platform::DWORD_PTR, platform::DWORD) override {
    *handle = reinterpret_cast<platform::HMIDIOUT>(this);
    return 0;
  }
  platform::MMRESULT midiOutClose(platform::HMIDIOUT) override { return 0; }
  platform::MMRESULT midiOutReset(platform::HMIDIOUT) override { return 0; }
  platform::MMRESULT midiOutShortMsg(platform::HMIDIOUT, platform::DWORD message) override {
    if (GetCurrentThreadId() != testThread.load()) ++fromTimer;
    last = message;
    return 0;
  }
  platform::MMRESULT midiOutLongMsg(platform::HMIDIOUT, platform::MIDIHDR*,
                                    platform::UINT) override {
    return 0;
  }
  platform::MMRESULT midiOutPrepareHeader(platform::HMIDIOUT, platform::MIDIHDR*,
                                          platform::UINT) override {
    return 0;
  }
  platform::MMRESULT midiOutUnprepareHeader(platform::HMIDIOUT, platform::MIDIHDR*,
                                            platform::UINT) override {
    return 0;
  }

  std::atomic<int> fromTimer{0};
  std::atomic<platform::DWORD> last{0};
};

class NoSound final : public platform::DirectSound {
 public:
  platform::HRESULT DirectSoundCreate(const void*, platform::IDirectSound** device,
                                      void*) override {
    *device = nullptr;
    return platform::DSERR_NODRIVER;
  }
};

TEST(Win32Firing, APlayedSongAllocatesNothingOnTheTimersThread) {
  QuietMidiOut midi;
  NoSound sound;
  const std::unique_ptr<platform::MultimediaTimer> timer = platform::win32::make_timer();
  const std::unique_ptr<platform::Kernel> kernel = platform::win32::make_kernel();
  platform::Services services{midi, *timer, *kernel, sound};
  midi::Sonvel sonvel(services);
  ASSERT_EQ(sonvel.init(), -100);
  char locator[1] = {};
  ASSERT_EQ(sonvel.load(SONG, 1, locator), 0);
  {
    const Count count;
    ASSERT_EQ(sonvel.play(1, 0, 1), 0);
    std::int32_t state = 1;
    alignas(8) std::array<unsigned char, 24> descriptor{};
    std::int32_t* storage = &state;
    std::memcpy(descriptor.data() + 16, &storage, sizeof storage);
    for (int waited = 0; state != 0 && waited < 5000; waited += 20) {
      Sleep(20);
      sonvel.is_playing(descriptor.data());
    }
    EXPECT_EQ(state, 0) << "the song played to its end";
    EXPECT_GT(midi.fromTimer.load(), 0) << "the clock sent from the timer's thread";
    EXPECT_EQ(count.count(), 0);
  }
  EXPECT_EQ(sonvel.exit(), 0);
}

}  // namespace
