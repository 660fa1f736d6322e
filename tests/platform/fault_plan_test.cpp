/*
 * Checks the plan that makes chosen platform calls fail, first alone and then through every
 * service of the simulated platform. A plan counts the calls of each kind and answers whether the
 * current one is to fail. The last test arms one failure for each kind, so the first use of a call
 * fails and the second works. Its steps therefore depend on their order: a handle, block or buffer
 * needed later comes from the second attempt.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sim_platform.hpp"

namespace {

using namespace platform;
using sim::Call;

void ignore_firing(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

TEST(FaultPlan, FailsTheNthCallFromNowOrEveryCall) {
  sim::FaultPlan plan;
  EXPECT_FALSE(plan.should_fail(Call::Play));
  // Counted from now and not from the start: one `Play` has already been asked about, so 2 and 4
  // mean the third and fifth in all. Both stay armed side by side.
  plan.fail_nth(Call::Play, 2);
  plan.fail_nth(Call::Play, 4);
  EXPECT_FALSE(plan.should_fail(Call::Play));
  EXPECT_TRUE(plan.should_fail(Call::Play));
  EXPECT_FALSE(plan.should_fail(Call::Play));
  EXPECT_TRUE(plan.should_fail(Call::Play));
  EXPECT_FALSE(plan.should_fail(Call::Play));
  EXPECT_FALSE(plan.should_fail(Call::Stop)) << "other calls are not touched";
  EXPECT_EQ(plan.calls(Call::Play), 6u);

  plan.fail_every(Call::Stop);
  EXPECT_TRUE(plan.should_fail(Call::Stop));
  EXPECT_TRUE(plan.should_fail(Call::Stop));
  plan.fail_nth(Call::Play, 1);
  // Drops the armed single failure of `Play` as well as the standing one of `Stop`.
  plan.clear();
  EXPECT_FALSE(plan.should_fail(Call::Stop));
  EXPECT_FALSE(plan.should_fail(Call::Play));
  EXPECT_EQ(plan.calls(Call::Stop), 4u) << "counts survive a clear";
}

TEST(FaultPlan, EveryCallHasAName) {
  EXPECT_STREQ(sim::call_name(Call::midiOutOpen), "midiOutOpen");
  EXPECT_STREQ(sim::call_name(Call::timeSetEvent), "timeSetEvent");
  EXPECT_STREQ(sim::call_name(Call::GlobalFree), "GlobalFree");
  EXPECT_STREQ(sim::call_name(Call::GetStatus), "GetStatus");
  // Goes through the enum by number, so the values of `Call` must run from 0 to `kCallCount` - 1
  // without gaps. A new call left without a name shows up as `unknown call`.
  for (unsigned i = 0; i < sim::kCallCount; ++i) {
    EXPECT_NE(std::string(sim::call_name(static_cast<Call>(i))), "unknown call") << i;
  }
}

// Each faulted call answers with its own system's failure value and does nothing else.
TEST(SimFaults, EachCallFailsWithItsSystemsFailureValue) {
  sim::SimPlatform sim;
  auto& faults = sim.faults();
  for (unsigned i = 0; i < sim::kCallCount; ++i) faults.fail_nth(static_cast<Call>(i), 1);

  HMIDIOUT handle = nullptr;
  EXPECT_EQ(sim.midi().midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_ERROR);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(sim.open_midi_handles(), 0u);
  ASSERT_EQ(sim.midi().midiOutOpen(&handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR)
      << "only the first call fails";
  MIDIHDR header{};
  char data[4] = {};
  header.lpData = data;
  header.dwBufferLength = sizeof data;
  EXPECT_EQ(sim.midi().midiOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOMEM);
  EXPECT_EQ(header.dwFlags & MHDR_PREPARED, 0u);
  EXPECT_EQ(sim.midi().midiOutShortMsg(handle, 0x90), MMSYSERR_ERROR);
  EXPECT_EQ(sim.midi().midiOutLongMsg(handle, &header, sizeof header), MMSYSERR_ERROR);
  EXPECT_EQ(sim.midi().midiOutUnprepareHeader(handle, &header, sizeof header), MMSYSERR_ERROR);
  EXPECT_EQ(sim.midi().midiOutReset(handle), MMSYSERR_ERROR);
  EXPECT_EQ(sim.midi().midiOutClose(handle), MMSYSERR_ERROR);
  // The failed close must leave the handle open.
  EXPECT_EQ(sim.open_midi_handles(), 1u);
  EXPECT_EQ(sim.midi_log().back().result, MMSYSERR_ERROR) << "faulted calls are recorded";

  TIMECAPS caps{};
  EXPECT_EQ(sim.timer().timeGetDevCaps(&caps, sizeof caps), TIMERR_NOCANDO);
  EXPECT_EQ(sim.timer().timeBeginPeriod(10), TIMERR_NOCANDO);
  EXPECT_EQ(sim.active_periods(), 0);
  EXPECT_EQ(sim.timer().timeEndPeriod(10), TIMERR_NOCANDO);
  EXPECT_EQ(sim.timer().timeSetEvent(10, 10, ignore_firing, 0, TIME_ONESHOT), 0u);
  EXPECT_EQ(sim.pending_timers(), 0u);

  EXPECT_EQ(sim.kernel().GlobalAlloc(GMEM_MOVEABLE, 16), nullptr);
  EXPECT_EQ(sim.live_global_blocks(), 0u);
  HGLOBAL block = sim.kernel().GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sim.kernel().GlobalLock(block), nullptr);
  EXPECT_EQ(sim.locked_global_blocks(), 0u);
  ASSERT_NE(sim.kernel().GlobalLock(block), nullptr);
  // 0 is also what a successful unlock returns when it releases the last lock, so the return value
  // alone does not show the fault. The lock count checked next does.
  EXPECT_EQ(sim.kernel().GlobalUnlock(block), 0);
  EXPECT_EQ(sim.locked_global_blocks(), 1u) << "a faulted unlock leaves the lock";
  // A failed `GlobalFree` hands back the block's own handle instead of null.
  EXPECT_EQ(sim.kernel().GlobalFree(block), block);
  EXPECT_EQ(sim.live_global_blocks(), 1u);

  IDirectSound* device = nullptr;
  EXPECT_NE(sim.sound().DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(sim.sound().DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
  EXPECT_EQ(sim.devices_created(), 1u);
  EXPECT_EQ(device->SetCooperativeLevel(7, DSSCL_PRIORITY), DSERR_GENERIC);
  EXPECT_EQ(sim.cooperative_window(), 0u);
  // Mono, 16 bits at 22050 Hz: 2 bytes a frame, hence 44100 bytes a second.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  // DirectSound lets a buffer change its frequency, pan and volume only if it was created with
  // these flags. With them set, the failures below come from the plan and not from a missing
  // control.
  DSBUFFERDESC description{DSBUFFERDESC_SIZE_FIVE_FIELDS,
                           DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, 64, 0,
                           &format};
  IDirectSoundBuffer* buffer = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DSERR_GENERIC);
  EXPECT_EQ(buffer, nullptr);
  ASSERT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
  IDirectSoundBuffer* duplicate = nullptr;
  EXPECT_EQ(device->DuplicateSoundBuffer(buffer, &duplicate), DSERR_GENERIC);
  EXPECT_EQ(duplicate, nullptr);
  void* region = nullptr;
  DWORD bytes = 0, value = 0;
  EXPECT_EQ(buffer->SetFormat(&format), DSERR_GENERIC);
  EXPECT_EQ(buffer->Lock(0, 4, &region, &bytes, nullptr, nullptr, 0), DSERR_GENERIC);
  // `region` is still null here because the lock failed; the fault must answer all the same.
  EXPECT_EQ(buffer->Unlock(region, bytes, nullptr, 0), DSERR_GENERIC);
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_GENERIC);
  EXPECT_EQ(buffer->Stop(), DSERR_GENERIC);
  EXPECT_EQ(buffer->SetCurrentPosition(2), DSERR_GENERIC);
  EXPECT_EQ(buffer->GetCurrentPosition(&value, nullptr), DSERR_GENERIC);
  EXPECT_EQ(buffer->SetFrequency(11025), DSERR_GENERIC);
  EXPECT_EQ(buffer->GetFrequency(&value), DSERR_GENERIC);
  EXPECT_EQ(buffer->SetPan(100), DSERR_GENERIC);
  EXPECT_EQ(buffer->SetVolume(-100), DSERR_GENERIC);
  EXPECT_EQ(buffer->GetStatus(&value), DSERR_GENERIC);
  // Looks behind the interface: the buffer still has the format's 22050 Hz and not the 11025 asked
  // for, and pan and volume are still 0.
  const auto view = sim.view(buffer);
  EXPECT_EQ(view->playState, sim::PlayState::Stopped);
  EXPECT_EQ(view->frequency, 22050u);
  EXPECT_EQ(view->pan, 0);
  EXPECT_EQ(view->volume, 0);
  EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK) << "only the first call fails";

  // Guards the test itself: a call added to the enum but not used above fails here by name.
  for (unsigned i = 0; i < sim::kCallCount; ++i) {
    EXPECT_GE(faults.calls(static_cast<Call>(i)), 1u) << sim::call_name(static_cast<Call>(i));
  }
}

}  // namespace
