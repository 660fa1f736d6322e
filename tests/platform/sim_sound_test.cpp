/*
 * Exercises the simulated DirectSound device: creating buffers, moving their play cursors, setting
 * controls, locking sample memory, duplicating and releasing. The fixture creates one device on a
 * platform with virtual time; tests make buffers from it, step the clock with advance, and compare
 * the answers of the interface with the platform's own view of each buffer. Cursor positions are
 * in bytes but move in whole blocks, so expected values are worked out in blocks first. Released
 * buffers can still be viewed, which lets tests check what happens after the last reference is
 * gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/sim_platform.hpp"

namespace {

using namespace platform;
using sim::PlayState;

// The default for make. The three CTRL flags are what allow frequency, pan and volume to be set; a
// buffer made without them answers DSERR_CONTROLUNAVAIL.
constexpr DWORD kSlotFlags =
    DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;

// Derives the dependent fields so that they agree: pcm(2, 44100, 16) gives a block of 4 bytes and
// 176400 bytes per second. Tests that need a bad format spoil one field afterwards.
WAVEFORMATEX pcm(WORD channels, DWORD rate, WORD bits) {
  const WORD align = static_cast<WORD>(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

class SimSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sim.sound().DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    ASSERT_NE(device, nullptr);
  }

  // A secondary buffer, or null with the refusal in `result`.
  IDirectSoundBuffer* make(WAVEFORMATEX format, DWORD bytes, DWORD flags = kSlotFlags) {
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    // Points at this function's own copy of the format, which is gone once make returns, so the
    // device may read it only during the call below.
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    result = device->CreateSoundBuffer(&description, &buffer, nullptr);
    return buffer;
  }
  DWORD cursor(IDirectSoundBuffer* buffer) {
    // Starts at a value no test expects, so a call that reports success without writing the
    // position can't pass for a cursor at 0.
    DWORD play = 0xDEAD, write = 0xDEAD;
    EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    return play;
  }
  DWORD status(IDirectSoundBuffer* buffer) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(buffer->GetStatus(&value), DS_OK);
    return value;
  }

  sim::SimPlatform sim;
  IDirectSound* device = nullptr;
  // Holds the outcome of the latest make, overwritten by each call; read it before making another
  // buffer.
  HRESULT result = DS_OK;
};

TEST_F(SimSoundTest, DeviceWindowAndPrimaryBufferFormat) {
  EXPECT_EQ(sim.devices_created(), 1u);
  EXPECT_EQ(device->SetCooperativeLevel(0x1234, DSSCL_PRIORITY), DS_OK);
  EXPECT_EQ(sim.cooperative_window(), 0x1234u);
  EXPECT_EQ(sim.cooperative_level(), DSSCL_PRIORITY);

  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  // A primary buffer is described without size or format; its format is set later through
  // SetFormat.
  description.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), DS_OK);

  WAVEFORMATEX bad = pcm(2, 44100, 16);
  // 16-bit stereo needs blocks of 4 bytes, so 2 contradicts the other fields and the format is
  // refused.
  bad.nBlockAlign = 2;
  EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
  const WAVEFORMATEX good = pcm(2, 44100, 16);
  EXPECT_EQ(primary->SetFormat(&good), DS_OK);
  const auto view = sim.primary_view();
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(view->primary);
  EXPECT_EQ(view->bytes, 0u);
  EXPECT_EQ(view->format.nSamplesPerSec, 44100u);
  EXPECT_EQ(view->format.nChannels, 2u);
  EXPECT_EQ(view->format.wBitsPerSample, 16u);
  EXPECT_EQ(sim.live_sound_buffers(), 0u) << "the primary buffer is not counted";

  description.dwBufferBytes = 100;
  // Starts non-null, so the null check below proves that a refused creation clears the caller's
  // pointer. Giving a primary buffer a size is what gets it refused.
  IDirectSoundBuffer* refused = primary;
  EXPECT_EQ(device->CreateSoundBuffer(&description, &refused, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(refused, nullptr);
  // The refused creation must not have taken another reference on the existing primary buffer.
  EXPECT_EQ(sim.view(primary)->references, 1u);
}

TEST_F(SimSoundTest, SecondaryBuffersAreRefusedAsTheRulesSay) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    DWORD bytes;
    HRESULT expected;
  };
  WAVEFORMATEX float32 = pcm(2, 44100, 16);
  float32.wFormatTag = 3;
  WAVEFORMATEX misaligned = pcm(2, 44100, 16);
  misaligned.nBlockAlign = 3;
  // The refused rates and sizes lie one step outside the limits: 99 and 200001 Hz, 3 bytes and
  // DSBSIZE_MAX + 1. The accepted 8-bit mono case sits on the lower limits of both, 100 Hz and 4
  // bytes.
  const Case cases[] = {
      {"16-bit stereo", pcm(2, 44100, 16), 1024, DS_OK},
      {"8-bit mono at the lowest rate", pcm(1, 100, 8), 4, DS_OK},
      {"24-bit", pcm(2, 44100, 24), 1024, DSERR_BADFORMAT},
      {"three channels", pcm(3, 44100, 16), 1024, DSERR_BADFORMAT},
      {"not PCM", float32, 1024, DSERR_BADFORMAT},
      {"block align wrong", misaligned, 1024, DSERR_BADFORMAT},
      {"rate below range", pcm(1, 99, 8), 1024, DSERR_BADFORMAT},
      {"rate above range", pcm(1, 200001, 8), 1024, DSERR_BADFORMAT},
      {"too small", pcm(1, 22050, 8), 3, DSERR_INVALIDPARAM},
      {"too large", pcm(1, 22050, 8), DSBSIZE_MAX + 1, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirectSoundBuffer* buffer = make(c.format, c.bytes);
    EXPECT_EQ(result, c.expected);
    // The pointer must be set exactly when creation succeeds, so a refusal that still hands out a
    // buffer fails too.
    EXPECT_EQ(buffer != nullptr, c.expected == DS_OK);
    if (buffer) buffer->Release();
  }

  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwBufferBytes = 64;
  IDirectSoundBuffer* buffer = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DSERR_INVALIDPARAM)
      << "a secondary buffer without a format";
}

TEST_F(SimSoundTest, FormatIsReadAsItsFirstSixteenBytes) {
  // The format ends where its cbSize would begin; reading further would run off the block.
  const WAVEFORMATEX source = pcm(1, 22050, 16);
  // Exactly 16 bytes on the heap, two fewer than a full WAVEFORMATEX, so a memory checker can
  // catch a read of cbSize.
  auto block = std::make_unique<std::uint8_t[]>(16);
  std::memcpy(block.get(), &source, 16);
  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = kSlotFlags;
  description.dwBufferBytes = 64;
  description.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(block.get());
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
  EXPECT_EQ(sim.view(buffer)->format.nSamplesPerSec, 22050u);
  // The stored format has cbSize set to 0, since the source block has no such field to copy.
  EXPECT_EQ(sim.view(buffer)->format.cbSize, 0u);
}

TEST_F(SimSoundTest, CursorRunsWithVirtualTimeInWholeBlocksAndWrapsWhenLooping) {
  // One second of 16-bit mono at 22050 Hz: blocks of 2 bytes.
  IDirectSoundBuffer* buffer = make(pcm(1, 22050, 16), 44100);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(status(buffer), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  sim.advance(1);
  EXPECT_EQ(cursor(buffer), 44u) << "22.05 blocks in 1 ms: 22 whole blocks";
  sim.advance(299);
  // 300 ms at 22.05 blocks per ms is 6615 blocks, or 13230 bytes. The fraction left over from the
  // first millisecond must be kept: cutting each step on its own would give 22 + 6592 = 6614
  // blocks.
  EXPECT_EQ(cursor(buffer), 13230u);
  sim.advance(1000);
  EXPECT_EQ(cursor(buffer), 13230u) << "a whole loop later";
  sim.advance(750);
  // 2050 ms have passed in all. The division comes before the doubling so that the half block is
  // dropped: 45202 blocks are 90404 bytes, which is 2204 after two loops of 44100.
  EXPECT_EQ(cursor(buffer), (2050u * 22050 / 1000 * 2) % 44100);
  EXPECT_EQ(status(buffer), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  ASSERT_EQ(buffer->Stop(), DS_OK);
  const DWORD stoppedAt = cursor(buffer);
  sim.advance(500);
  EXPECT_EQ(cursor(buffer), stoppedAt) << "a stopped cursor stays";
  EXPECT_EQ(status(buffer), 0u);
}

TEST_F(SimSoundTest, PlayedOnceStopsAtTheEndWithTheCursorBackAtZero) {
  IDirectSoundBuffer* buffer = make(pcm(1, 22050, 16), 44100);
  ASSERT_NE(buffer, nullptr);
  // Halfway through the one-second buffer: 11025 blocks remain, exactly 500 ms of play.
  ASSERT_EQ(buffer->SetCurrentPosition(22050), DS_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(status(buffer), DSBSTATUS_PLAYING);
  sim.advance(499);
  // 499 ms is 11002.95 blocks, cut to 11002, so the buffer is still playing just short of its end;
  // the next millisecond reaches it.
  EXPECT_EQ(cursor(buffer), 22050u + 11002u * 2);
  EXPECT_EQ(sim.view(buffer)->playState, PlayState::Once);
  sim.advance(1);
  EXPECT_EQ(status(buffer), 0u);
  EXPECT_EQ(cursor(buffer), 0u);
  EXPECT_EQ(sim.view(buffer)->playState, PlayState::Stopped);

  // Playing it again starts from the beginning.
  ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
  sim.advance(10);
  // 10 ms is 220.5 blocks, cut to 220. Counting from 0 shows that the earlier start at 22050 is
  // not remembered.
  EXPECT_EQ(cursor(buffer), 220u * 2);
}

TEST_F(SimSoundTest, FrequencyChangesTheCursorRateFromThatMomentOn) {
  // Two seconds long, so the cursor can't wrap during the 200 ms played and the sum below needs no
  // modulo.
  IDirectSoundBuffer* buffer = make(pcm(1, 22050, 16), 88200);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  sim.advance(100);
  ASSERT_EQ(buffer->SetFrequency(44100), DS_OK);
  sim.advance(100);
  // 100 ms at each rate: 2205 blocks, then 4410, making 13230 bytes. Applying the new rate to the
  // whole time would give 17640, so the position must be settled before the rate changes.
  EXPECT_EQ(cursor(buffer), 2205u * 2 + 4410u * 2);
  DWORD frequency = 0;
  ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 44100u);
  ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u) << "0 is the format's own rate";
  EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
  // The two refused values left the frequency as it was.
  EXPECT_EQ(sim.view(buffer)->frequency, 22050u);
}

TEST_F(SimSoundTest, ControlsNeedTheirFlagAndStayInRange) {
  // No flags at all, so each control is refused even though the values passed are in range.
  IDirectSoundBuffer* bare = make(pcm(1, 22050, 8), 64, 0);
  IDirectSoundBuffer* full = make(pcm(1, 22050, 8), 64);
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(full, nullptr);
  DWORD frequency = 0;
  EXPECT_EQ(bare->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(bare->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(bare->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(bare->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);

  struct Case {
    LONG value;
    HRESULT pan;
    HRESULT volume;
  };
  // Both ends of each range and the values just outside: pan runs from -10000 to 10000, volume
  // from -10000 to 0, as volume can only attenuate.
  const Case cases[] = {{-10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM},
                        {-10000, DS_OK, DS_OK},
                        {0, DS_OK, DS_OK},
                        {1, DS_OK, DSERR_INVALIDPARAM},
                        {10000, DS_OK, DSERR_INVALIDPARAM},
                        {10001, DSERR_INVALIDPARAM, DSERR_INVALIDPARAM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(full->SetPan(c.value), c.pan);
    EXPECT_EQ(full->SetVolume(c.value), c.volume);
  }
  // Refused values change nothing: the last pan accepted was 10000 and the last volume 0, although
  // later cases tried others.
  EXPECT_EQ(sim.view(full)->pan, 10000);
  EXPECT_EQ(sim.view(full)->volume, 0);
}

TEST_F(SimSoundTest, LockWrapsIntoTwoRegionsAndRefusesWhatDoesNotFit) {
  IDirectSoundBuffer* buffer = make(pcm(1, 22050, 8), 100);
  ASSERT_NE(buffer, nullptr);
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0, secondBytes = 0;
  // 40 bytes from offset 80 of a 100-byte buffer: 20 up to the end, then 20 from the start.
  ASSERT_EQ(buffer->Lock(80, 40, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
  EXPECT_EQ(firstBytes, 20u);
  EXPECT_EQ(secondBytes, 20u);
  std::memset(first, 0x11, firstBytes);
  std::memset(second, 0x22, secondBytes);
  EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);
  const auto view = sim.view(buffer);
  EXPECT_EQ(view->contents[0], 0x22);
  EXPECT_EQ(view->contents[19], 0x22);
  // The first byte past the wrapped region, still zero, so the second part did not run over its 20
  // bytes.
  EXPECT_EQ(view->contents[20], 0x00);
  EXPECT_EQ(view->contents[80], 0x11);
  EXPECT_EQ(view->contents[99], 0x11);

  // The whole buffer from offset 0 needs no wrap, so the second region comes back null with length
  // 0.
  ASSERT_EQ(buffer->Lock(0, 100, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
  EXPECT_EQ(firstBytes, 100u);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondBytes, 0u);
  EXPECT_EQ(buffer->Unlock(first, firstBytes, second, secondBytes), DS_OK);

  EXPECT_EQ(buffer->Lock(0, 101, &first, &firstBytes, &second, &secondBytes, 0),
            DSERR_INVALIDPARAM);
  // Offset 100 is already one past the last byte, so even a single byte is refused instead of
  // wrapping to 0.
  EXPECT_EQ(buffer->Lock(100, 1, &first, &firstBytes, &second, &secondBytes, 0),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Unlock(first, firstBytes, nullptr, 0), DSERR_INVALIDPARAM)
      << "already unlocked";
  // Only the stray unlock counts as a violation; the two locks that did not fit were merely
  // refused.
  EXPECT_EQ(sim.contract_violations().size(), 1u);

  EXPECT_EQ(buffer->SetCurrentPosition(99), DS_OK);
  EXPECT_EQ(cursor(buffer), 99u);
  EXPECT_EQ(buffer->SetCurrentPosition(100), DSERR_INVALIDPARAM);
  EXPECT_EQ(cursor(buffer), 99u);
}

TEST_F(SimSoundTest, DuplicatesShareSamplesButPlayOnTheirOwn) {
  IDirectSoundBuffer* original = make(pcm(1, 22050, 16), 44100);
  ASSERT_NE(original, nullptr);
  // Set before duplicating and different from the format's own 22050, so the checks below can tell
  // a copied setting from a default.
  ASSERT_EQ(original->SetFrequency(11025), DS_OK);
  ASSERT_EQ(original->SetVolume(-600), DS_OK);
  IDirectSoundBuffer* duplicate = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(original, &duplicate), DS_OK);
  ASSERT_NE(duplicate, nullptr);
  ASSERT_NE(duplicate, original);
  EXPECT_EQ(sim.live_sound_buffers(), 2u);

  auto a = sim.view(original), b = sim.view(duplicate);
  EXPECT_EQ(a->sampleMemory, b->sampleMemory);
  EXPECT_EQ(b->frequency, 11025u) << "copied at duplication";
  EXPECT_EQ(b->volume, -600);

  void* region = nullptr;
  DWORD bytes = 0;
  // The range does not wrap, so null is accepted for the second region's outputs.
  ASSERT_EQ(duplicate->Lock(0, 4, &region, &bytes, nullptr, nullptr, 0), DS_OK);
  std::memset(region, 0x7F, bytes);
  ASSERT_EQ(duplicate->Unlock(region, bytes, nullptr, 0), DS_OK);
  EXPECT_EQ(sim.view(original)->contents[3], 0x7F) << "written through the duplicate";

  ASSERT_EQ(duplicate->SetFrequency(22050), DS_OK);
  ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  sim.advance(100);
  EXPECT_EQ(status(original), 0u);
  EXPECT_EQ(cursor(original), 0u);
  // 100 ms at the duplicate's 22050 Hz is 2205 blocks of 2 bytes; at the original's 11025 Hz it
  // would be 1102 blocks, or 2204.
  EXPECT_EQ(cursor(duplicate), 4410u);
  EXPECT_EQ(sim.view(original)->frequency, 11025u) << "each keeps its own frequency";

  // The samples live until the last sharer is released.
  EXPECT_EQ(original->Release(), 0u);
  EXPECT_EQ(sim.live_sound_buffers(), 1u);
  EXPECT_TRUE(sim.view(original)->released);
  // A released buffer drops its hold on the samples at once, while the duplicate keeps them
  // readable.
  EXPECT_EQ(sim.view(original)->sampleMemory, nullptr);
  EXPECT_EQ(sim.view(duplicate)->contents[3], 0x7F);
  EXPECT_EQ(duplicate->AddRef(), 2u);
  EXPECT_EQ(duplicate->Release(), 1u);
  EXPECT_EQ(duplicate->Release(), 0u);
  EXPECT_EQ(sim.live_sound_buffers(), 0u);
  EXPECT_TRUE(sim.view(duplicate)->contents.empty());
  EXPECT_TRUE(sim.contract_violations().empty());
}

TEST_F(SimSoundTest, ABufferMadeWhereALargerOneWasReleasedReadsAsSilence) {
  constexpr DWORD kLarge = 6u << 20;
  IDirectSoundBuffer* first = make(pcm(2, 44100, 16), kLarge);
  ASSERT_NE(first, nullptr);
  void* region = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(first->Lock(0, kLarge, &region, &bytes, nullptr, nullptr, 0), DS_OK);
  std::memset(region, 0x5A, bytes);
  ASSERT_EQ(first->Unlock(region, bytes, nullptr, 0), DS_OK);
  EXPECT_EQ(first->Release(), 0u);

  // Only 4096 bytes smaller than the first, so memory kept from that release could serve it; any
  // 0x5A left behind would show up below.
  IDirectSoundBuffer* next = make(pcm(2, 44100, 16), kLarge - 4096);
  ASSERT_NE(next, nullptr);
  const auto seen = sim.view(next);
  ASSERT_EQ(seen->contents.size(), kLarge - 4096);
  // The count of zero bytes equals the size only if the whole buffer is zero, which is silence for
  // 16-bit samples.
  EXPECT_EQ(std::count(seen->contents.begin(), seen->contents.end(), 0),
            static_cast<std::ptrdiff_t>(seen->contents.size()));
}

TEST_F(SimSoundTest, ReleasedBuffersAreNeverUsedAgain) {
  IDirectSoundBuffer* buffer = make(pcm(1, 22050, 16), 64);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->Release(), 0u);
  DWORD value = 0;
  EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(buffer->GetStatus(&value), DSERR_INVALIDCALL);
  EXPECT_EQ(buffer->Release(), 0u);
  // Starts non-null, so the check below shows that the failed duplication cleared it.
  IDirectSoundBuffer* duplicate = buffer;
  EXPECT_EQ(device->DuplicateSoundBuffer(buffer, &duplicate), DSERR_INVALIDCALL);
  EXPECT_EQ(duplicate, nullptr);
  const auto& violations = sim.contract_violations();
  // One each for Play, GetStatus, the second Release and the duplication, in that order, which is
  // why entries 0 and 3 are looked at.
  ASSERT_EQ(violations.size(), 4u);
  EXPECT_NE(violations[0].find("Play: buffer already released"), std::string::npos);
  EXPECT_NE(violations[3].find("original already released"), std::string::npos);

  // An address that no device handed out gives an empty view.
  int notABuffer = 0;
  EXPECT_FALSE(sim.view(reinterpret_cast<IDirectSoundBuffer*>(&notABuffer)).has_value());
}

}  // namespace
