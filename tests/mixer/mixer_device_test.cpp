/*
 * Checks which arguments the mixer's DirectSound calls accept or refuse, and with which result
 * code. The format, size and control tests give the same value to the mixer and to the predicates
 * of the shared rules and compare the two answers, so a failure there means that they disagree,
 * not which one is wrong. The remaining tests state their expected numbers outright: lock regions,
 * cursor positions, reference counts. The fixture releases the buffers made through its own
 * helpers, but one made with the local create belongs to the test, which must release it.
 */
#include "mixer_fixture.hpp"
#include "platform/sound_rules.hpp"

namespace mixer_test {
namespace {

// Returns the raw result without asserting, since half the callers expect a refusal. The format is
// taken by value because the description needs a non-const pointer to it, and that pointer is good
// only until this function returns.
HRESULT create(IDirectSound* device, WAVEFORMATEX format, DWORD bytes, IDirectSoundBuffer** out) {
  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = kControls;
  description.dwBufferBytes = bytes;
  description.lpwfxFormat = &format;
  return device->CreateSoundBuffer(&description, out, nullptr);
}

TEST_F(MixerTest, FormatsAreRefusedExactlyAsTheSharedRulesSay) {
  WAVEFORMATEX odd = pcm(2, 16, 44100);
  // Two 16-bit channels take 4 bytes a frame, so an alignment of 2 contradicts the other fields
  // while each field alone looks ordinary.
  odd.nBlockAlign = 2;
  WAVEFORMATEX adpcm = pcm(1, 16, 44100);
  adpcm.wFormatTag = 2;
  // The rates 99 and 100, and 200000 and 200001, stand next to each other so that a limit out by a
  // single hertz shows up.
  const WAVEFORMATEX formats[] = {
      pcm(1, 8, 11025),
      pcm(2, 8, 22050),
      pcm(1, 16, 44100),
      pcm(2, 16, 48000),
      pcm(1, 16, 100),
      pcm(1, 16, 200000),
      pcm(1, 16, 99),
      pcm(1, 16, 200001),
      pcm(3, 16, 44100),
      pcm(1, 12, 44100),
      pcm(1, 24, 44100),
      pcm(0, 16, 44100),
      odd,
      adpcm,
  };
  for (const WAVEFORMATEX& format : formats) {
    // Copied out: a field of the packed record cannot be bound to a reference.
    const unsigned channels = format.nChannels;
    const unsigned bits = format.wBitsPerSample;
    const unsigned rate = format.nSamplesPerSec;
    const unsigned tag = format.wFormatTag;
    SCOPED_TRACE(::testing::Message()
                 << channels << " channels, " << bits << " bits, " << rate << " Hz, tag " << tag);
    IDirectSoundBuffer* buffer = nullptr;
    const HRESULT result = create(device, format, 4000, &buffer);
    if (pcm_format_accepted(format)) {
      // These stop the test on failure because Release would go through a null pointer; the
      // refused branch has nothing after it to protect.
      ASSERT_EQ(result, DS_OK);
      ASSERT_NE(buffer, nullptr);
      buffer->Release();
    } else {
      EXPECT_EQ(result, DSERR_BADFORMAT);
      EXPECT_EQ(buffer, nullptr);
    }
  }
}

TEST_F(MixerTest, SizesAreRefusedExactlyAsTheSharedRulesSay) {
  for (DWORD bytes : {DWORD{0}, DWORD{3}, DSBSIZE_MIN, DWORD{4096}, DSBSIZE_MAX + 1}) {
    SCOPED_TRACE(bytes);
    IDirectSoundBuffer* buffer = nullptr;
    // Mono 8-bit frames are one byte long, so no size tried here can be refused for splitting a
    // frame.
    const HRESULT result = create(device, pcm(1, 8, 8000), bytes, &buffer);
    // Compares yes with yes and no with no, so a size wrongly accepted fails just as one wrongly
    // refused does.
    EXPECT_EQ(result == DS_OK, secondary_size_accepted(bytes));
    if (result == DS_OK) buffer->Release();
    if (result != DS_OK) {
      EXPECT_EQ(result, DSERR_INVALIDPARAM);
    }
  }
}

TEST_F(MixerTest, ControlsAreRefusedExactlyAsTheSharedRulesSay) {
  IDirectSoundBuffer* sound = mono16(std::vector<std::int16_t>(100, 0));
  for (DWORD frequency : {DWORD{0}, DWORD{99}, DSBFREQUENCY_MIN, DWORD{44100}, DSBFREQUENCY_MAX,
                          DSBFREQUENCY_MAX + 1}) {
    EXPECT_EQ(sound->SetFrequency(frequency) == DS_OK, frequency_accepted(frequency)) << frequency;
  }
  for (LONG pan : {-10001, -10000, 0, 10000, 10001}) {
    EXPECT_EQ(sound->SetPan(pan) == DS_OK, pan_accepted(pan)) << pan;
  }
  for (LONG volume : {-10001, -10000, -1, 0, 1}) {
    EXPECT_EQ(sound->SetVolume(volume) == DS_OK, volume_accepted(volume)) << volume;
  }
  // A refused value leaves the last accepted one.
  DWORD frequency = 0;
  ASSERT_EQ(sound->SetFrequency(22050), DS_OK);
  ASSERT_EQ(sound->SetFrequency(50), DSERR_INVALIDPARAM);
  ASSERT_EQ(sound->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u);
  // 0 goes back to the format's own rate.
  ASSERT_EQ(sound->SetFrequency(0), DS_OK);
  ASSERT_EQ(sound->GetFrequency(&frequency), DS_OK);
  // The buffer's own rate is kMixRate only because mono16 defaults to it.
  EXPECT_EQ(frequency, kMixRate);
}

TEST_F(MixerTest, ABufferWithoutAControlRefusesIt) {
  // The last argument replaces the default kControls with no flags. The values set below are
  // ordinary ones, so each refusal comes from the missing control and not from a range check.
  IDirectSoundBuffer* plain = buffer(pcm(1, 16, 8000), std::vector<std::uint8_t>(100, 0), 0);
  DWORD frequency = 0;
  EXPECT_EQ(plain->SetFrequency(8000), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->Play(0, 0, 0), DS_OK);
}

TEST_F(MixerTest, LockGivesOneOrTwoRegions) {
  IDirectSoundBuffer* sound = buffer(pcm(1, 8, 8000), std::vector<std::uint8_t>(1000, 0x80));
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0;
  DWORD secondBytes = 0;
  ASSERT_EQ(sound->Lock(200, 300, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
  EXPECT_EQ(firstBytes, 300u);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondBytes, 0u);
  // The first region begins at offset 200, so stepping back 200 bytes gives the buffer's base
  // address, against which the wrapped regions are checked.
  void* start = static_cast<std::uint8_t*>(first) - 200;
  ASSERT_EQ(sound->Unlock(first, firstBytes, second, secondBytes), DS_OK);
  // Past the end, the lock wraps round to the start.
  ASSERT_EQ(sound->Lock(900, 300, &first, &firstBytes, &second, &secondBytes, 0), DS_OK);
  EXPECT_EQ(first, static_cast<std::uint8_t*>(start) + 900);
  // From 900 there are 1000 - 900 = 100 bytes to the end, and the other 200 of the 300 come from
  // the start.
  EXPECT_EQ(firstBytes, 100u);
  EXPECT_EQ(second, start);
  EXPECT_EQ(secondBytes, 200u);
  ASSERT_EQ(sound->Unlock(first, firstBytes, second, secondBytes), DS_OK);

  struct Refused {
    DWORD offset;
    DWORD bytes;
  };
  // In turn: an offset just past the last byte, a lock of nothing, and one byte more than the
  // buffer holds.
  for (const Refused& r : {Refused{1000, 1}, Refused{0, 0}, Refused{0, 1001}}) {
    EXPECT_EQ(sound->Lock(r.offset, r.bytes, &first, &firstBytes, &second, &secondBytes, 0),
              DSERR_INVALIDPARAM)
        << r.offset << " " << r.bytes;
  }
  // This range wraps, so it needs a second region, and the caller gives nowhere to put it.
  EXPECT_EQ(sound->Lock(900, 300, &first, &firstBytes, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(sound->Lock(0, 10, &first, &firstBytes, &second, &secondBytes, 0x4),
            DSERR_INVALIDPARAM);

  // The whole buffer, from the offset round to it again.
  ASSERT_EQ(sound->Lock(600, 0, &first, &firstBytes, &second, &secondBytes, 0x2), DS_OK);
  // With flag 0x2 the byte count of 0, refused above, no longer matters: 1000 - 600 = 400 bytes to
  // the end, then 600 from the start.
  EXPECT_EQ(firstBytes, 400u);
  EXPECT_EQ(secondBytes, 600u);
  // Only what Lock gave can be unlocked, and only as much of it as it gave.
  int elsewhere = 0;
  EXPECT_EQ(sound->Unlock(&elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(sound->Unlock(first, firstBytes + 1, second, secondBytes), DSERR_INVALIDPARAM);
  // The order matters: the two refused calls before this must leave the lock in place for it to
  // succeed, and this one uses it up, so repeating it fails.
  EXPECT_EQ(sound->Unlock(first, firstBytes, second, secondBytes), DS_OK);
  EXPECT_EQ(sound->Unlock(first, firstBytes, second, secondBytes), DSERR_INVALIDPARAM);
  EXPECT_EQ(sound->Unlock(start, 1000, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(MixerTest, PositionsOutsideTheBufferAreRefused) {
  IDirectSoundBuffer* sound = mono16(std::vector<std::int16_t>(100, 0));
  EXPECT_EQ(sound->SetCurrentPosition(199), DS_OK);
  EXPECT_EQ(sound->SetCurrentPosition(200), DSERR_INVALIDPARAM);
  // Positions are in bytes: 100 samples of 2 bytes end at 199. That byte lies inside the last
  // frame, so the cursor goes down to the frame's start at 198, and the refused 200 does not move
  // it.
  EXPECT_EQ(cursor(sound), 198u);
  EXPECT_EQ(sound->Play(1, 0, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(sound->SetFormat(nullptr), DSERR_INVALIDCALL);
}

TEST_F(MixerTest, ThePrimaryBufferTakesAFormatAndNothingElse) {
  IDirectSoundBuffer* again = nullptr;
  DSBUFFERDESC description{};
  description.dwSize = DSBUFFERDESC_SIZE_FIVE_FIELDS;
  description.dwFlags = DSBCAPS_PRIMARYBUFFER;
  ASSERT_EQ(device->CreateSoundBuffer(&description, &again, nullptr), DS_OK);
  EXPECT_EQ(again, primary);  // one primary buffer per device
  // The second creation added a reference to the same object. One is left, which the fixture gives
  // up in TearDown.
  EXPECT_EQ(again->Release(), 1u);

  WAVEFORMATEX bad = pcm(1, 16, 44100);
  bad.nBlockAlign = 4;
  EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
  void* region = nullptr;
  DWORD bytes = 0;
  EXPECT_EQ(primary->Lock(0, 4, &region, &bytes, nullptr, nullptr, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(primary->SetVolume(0), DSERR_CONTROLUNAVAIL);
  IDirectSoundBuffer* copy = nullptr;
  EXPECT_EQ(device->DuplicateSoundBuffer(primary, &copy), DSERR_INVALIDCALL);
  EXPECT_EQ(copy, nullptr);

  // Its description may name no size and no format.
  WAVEFORMATEX format = pcm(2, 16, 44100);
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* refused = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&description, &refused, nullptr), DSERR_INVALIDPARAM);
  // dwSize is the length of the description record, not of the buffer. The format is cleared again
  // so that this length is the only thing wrong.
  description.dwSize = 12;
  description.lpwfxFormat = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&description, &refused, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(MixerTest, ReferencesCountAsComDoes) {
  IDirectSoundBuffer* sound = nullptr;
  // Made with create and not with the fixture's helper, because this test drops the last reference
  // itself and TearDown would release the buffer again.
  ASSERT_EQ(create(device, pcm(1, 16, 8000), 100, &sound), DS_OK);
  EXPECT_EQ(sound->AddRef(), 2u);
  EXPECT_EQ(sound->Release(), 1u);
  ASSERT_EQ(sound->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  render(100);
  EXPECT_EQ(sound->Release(), 0u);  // gone while it was playing
  // Rendering goes on after the release, so a mixer that still used the destroyed buffer could be
  // caught here.
  render(100);
  IDirectSound* second = nullptr;
  ASSERT_EQ(mixer.DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
  // The fixture's device is still open on this mixer, so a count of 2 shows that each device
  // counts its own references.
  EXPECT_EQ(second->AddRef(), 2u);
  EXPECT_EQ(second->Release(), 1u);
  EXPECT_EQ(second->Release(), 0u);
  const int guid = 1;
  IDirectSound* other = nullptr;
  EXPECT_EQ(mixer.DirectSoundCreate(&guid, &other, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(other, nullptr);
  // The cooperative levels run from 1 to 4, so 0 and 5 are the nearest values outside.
  EXPECT_EQ(device->SetCooperativeLevel(1, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(device->SetCooperativeLevel(1, 5), DSERR_INVALIDPARAM);
}

}  // namespace
}  // namespace mixer_test
