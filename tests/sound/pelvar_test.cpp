/*
 * Drives Pelvar's ds_ calls against a simulated sound device and checks both the returned values
 * and what the device was left with. State is read from three sides: the instance's slot tables,
 * the device's view of each buffer, and counts or logs of the calls that reached it. Device
 * failures are armed through the platform's faults before the call under test. A ds_init has to
 * come before the loads, since an instance without a device loads nothing, and its first call
 * settles the outcome for good.
 */
#include <climits>
#include <cstring>
#include <optional>

#include "archive/archive_writer.hpp"
#include "tests/sound/call_log_sound.hpp"
#include "tests/sound/sound_fixture.hpp"

namespace sound::test {
namespace {

using platform::DWORD;
using sim::Call;
using sim::PlayState;

// ---- initialisation ----

struct InitCase {
  std::int32_t rate, channels;
  DWORD expectRate;
  platform::WORD expectChannels, expectBlockAlign;
  DWORD expectAvgBytes;
};

class Init : public SoundTest {};

// Every case needs a platform and an instance of its own, because a second ds_init on the same
// instance has no effect.
TEST_F(Init, PrimaryFormatFromRateAndChannels) {
  // A rate or channel count of 0 takes the default of 44100 Hz stereo. With 16-bit samples the
  // block is channels * 2 bytes, and the average is rate * block: 22050 * 2 = 44100 for mono.
  const InitCase cases[] = {
      {0, 0, 44100, 2, 4, 44100 * 4},
      {22050, 1, 22050, 1, 2, 44100},
      {48000, 2, 48000, 2, 4, 48000 * 4},
      {8000, 0x10001, 8000, 1, 2, 16000},  // channels and block size cut to 16 bits
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.rate);
    sim::SimPlatform platform;
    Pelvar pelvar(platform.services());
    char empty[] = "";
    EXPECT_EQ(pelvar.ds_init(window_.address(), c.rate, c.channels, empty), 0);
    const auto primary = platform.primary_view();
    ASSERT_TRUE(primary.has_value());
    EXPECT_TRUE(primary->primary);
    EXPECT_EQ(primary->flags, platform::DSBCAPS_PRIMARYBUFFER);
    EXPECT_EQ(primary->format.wFormatTag, platform::WAVE_FORMAT_PCM);
    EXPECT_EQ(primary->format.nChannels, c.expectChannels);
    EXPECT_EQ(primary->format.nSamplesPerSec, c.expectRate);
    EXPECT_EQ(primary->format.nBlockAlign, c.expectBlockAlign);
    EXPECT_EQ(primary->format.nAvgBytesPerSec, c.expectAvgBytes);
    EXPECT_EQ(primary->format.wBitsPerSample, 16);
    EXPECT_EQ(primary->format.cbSize, 0);
    EXPECT_EQ(platform.cooperative_window(), 0x00C0FFEEu);
    EXPECT_EQ(platform.cooperative_level(), platform::DSSCL_PRIORITY);
    EXPECT_EQ(pelvar.state().deviceCreated, 1);
    EXPECT_EQ(pelvar.state().initialised, 1);
  }
}

TEST_F(Init, SecondCallChangesNothing) {
  ASSERT_EQ(init(), 0);
  const auto before = sim_.primary_view();
  // Window, rate, channels and locator all differ from the first call's, so that any one of them
  // taking effect would show.
  WindowDescriptor other(77);
  const std::string archive = write("a.dpmx", {'D', 'P', 'M', 'X'});
  std::string locator = archive + ",0";
  EXPECT_EQ(pelvar_->ds_init(other.address(), 11025, 1, locator.data()), 0);
  EXPECT_EQ(sim_.devices_created(), 1u);
  EXPECT_EQ(sim_.cooperative_window(), 0x00C0FFEEu);
  ASSERT_TRUE(sim_.primary_view().has_value());
  EXPECT_EQ(std::memcmp(&sim_.primary_view()->format, &before->format, sizeof before->format), 0);
  EXPECT_EQ(pelvar_->archive().state().isOpen, 0);
  // Opening an archive cuts the locator string at its comma, so a comma still in place shows that
  // the string was never parsed.
  EXPECT_NE(locator.find(','), std::string::npos) << "the archive was touched";
}

// The first attempt marks the instance as initialised even though it fails. A later ds_init
// therefore returns 0 without trying the device again, and that 0 does not mean there is a device:
// deviceCreated stays 0 and loads keep returning 0.
TEST_F(Init, FailedDeviceCreationIsPermanent) {
  sim_.faults().fail_nth(Call::DirectSoundCreate, 1);
  const std::string file = write("a.wav", small_wave());
  EXPECT_EQ(init(), PELVAR_INIT_FAILED);
  EXPECT_EQ(state().initialised, 1);
  EXPECT_EQ(state().deviceCreated, 0);
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(calls(Call::DirectSoundCreate), 1u) << "init was tried again";
  EXPECT_EQ(pelvar_->ds_load(file.c_str(), 0), 0);
  EXPECT_FALSE(in_use(0));
  EXPECT_EQ(sim_.live_sound_buffers(), 0u);
}

// A failure after the device exists still leaves loads working.
// The archive is opened at the first call, before the device, so it is open
// whatever the device gives; no later call opens it or touches its locator.
TEST_F(Init, TheFirstCallOpensTheArchiveWhateverTheDeviceGives) {
  // The empty entry is the run without a fault; the others break ds_init at successively later
  // steps.
  const std::optional<Call> faults[] = {std::nullopt, Call::DirectSoundCreate,
                                        Call::SetCooperativeLevel, Call::SetFormat};
  const std::string archivePath =
      write("a.dpmx", archive::build_archive({{"a.wav", small_wave()}}));
  for (const std::optional<Call>& fault : faults) {
    SCOPED_TRACE(fault ? sim::call_name(*fault) : "no fault");
    sim::SimPlatform platform;
    Pelvar pelvar(platform.services());
    if (fault) platform.faults().fail_nth(*fault, 1);
    std::string first = archivePath + ",0";
    EXPECT_EQ(pelvar.ds_init(window_.address(), 0, 0, first.data()), fault ? -1 : 0);
    EXPECT_EQ(pelvar.archive().state().isOpen, 1);
    EXPECT_STREQ(first.c_str(), archivePath.c_str());  // the comma went to the archive reader
    // A start other than 0, so that a second opening would show in archiveStart as well as in the
    // cut string.
    std::string later = archivePath + ",7";
    EXPECT_EQ(pelvar.ds_init(window_.address(), 0, 0, later.data()), 0);
    EXPECT_EQ(later, archivePath + ",7");
    EXPECT_EQ(pelvar.archive().state().archiveStart, 0);
  }
}

// Once the device exists, a failing later step makes the first ds_init return PELVAR_INIT_FAILED
// but does not undo the device. The next ds_init returns 0, and slots can be loaded as usual.
TEST_F(Init, LaterStepFailuresKeepTheDevice) {
  const Call steps[] = {Call::SetCooperativeLevel, Call::CreateSoundBuffer, Call::SetFormat};
  for (Call step : steps) {
    SCOPED_TRACE(sim::call_name(step));
    sim::SimPlatform platform;
    Pelvar pelvar(platform.services());
    platform.faults().fail_nth(step, 1);
    char empty[] = "";
    EXPECT_EQ(pelvar.ds_init(window_.address(), 0, 0, empty), PELVAR_INIT_FAILED);
    EXPECT_EQ(pelvar.state().deviceCreated, 1);
    EXPECT_EQ(pelvar.ds_init(window_.address(), 0, 0, empty), 0);
    const std::string file = write("a.wav", small_wave());
    // A successful load returns the negated size of the whole file, here 44 header bytes + 64 data
    // bytes, so -108.
    EXPECT_EQ(pelvar.ds_load(file.c_str(), 4), -static_cast<std::int32_t>(small_wave().size()));
    EXPECT_EQ(pelvar.ds_getf(4), -22050);
    // The range 0, 0 means every slot, so this reaches slot 4 too.
    pelvar.ds_rel(0, 0);
    EXPECT_EQ(platform.live_sound_buffers(), 0u);
  }
}

TEST_F(Init, FormatTheDeviceRefuses) {
  EXPECT_EQ(init(nullptr, 48000, 6), PELVAR_INIT_FAILED);
  EXPECT_EQ(state().deviceCreated, 1);
  // One SetFormat call shows that the six channels were passed on and refused by the device, not
  // filtered out beforehand.
  EXPECT_EQ(calls(Call::SetFormat), 1u);
}

// A null descriptor is accepted: the handle passed to the device is then 0 and initialisation
// still succeeds.
TEST_F(Init, NoWindowDescriptorMeansNoWindow) {
  char empty[] = "";
  EXPECT_EQ(pelvar_->ds_init(nullptr, 0, 0, empty), 0);
  EXPECT_EQ(sim_.cooperative_window(), 0u);
}

// ---- slots ----

class Slots : public SoundTest {
 protected:
  // The base goes first, because it makes both the instance that init() uses and the folder that
  // write() needs.
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(init(), 0);
    file_ = write("s.wav", small_wave());
  }
  // Success is a negative result. A failed ASSERT here leaves this helper only, not the test that
  // called it.
  void load(int slot) { ASSERT_LT(pelvar_->ds_load(file_.c_str(), slot), 0); }
  std::string file_;
};

TEST_F(Slots, LoadBeforeInitFillsNothing) {
  sim::SimPlatform platform;
  Pelvar pelvar(platform.services());
  EXPECT_EQ(pelvar.ds_load(file_.c_str(), 0), 0);
  EXPECT_EQ(pelvar.ds_getf(0), 0);
  EXPECT_EQ(pelvar.ds_rel(0, 0), 0);
}

// The old sound is stopped and released before the new file is known to be readable, so a failed
// load leaves the slot empty instead of keeping what it held.
TEST_F(Slots, ReloadStopsAndReleasesTheOldSoundFirst) {
  load(3);
  platform::IDirectSoundBuffer* old = buffer(3);
  pelvar_->ds_loop(3, 0);
  // Counted after ds_loop, which calls Stop itself.
  const unsigned stops = calls(Call::Stop);
  EXPECT_EQ(pelvar_->ds_load(path("missing.wav").c_str(), 3), 0);
  EXPECT_EQ(calls(Call::Stop), stops + 1);
  EXPECT_FALSE(in_use(3));
  const auto oldView = sim_.view(old);
  // The device may have dropped a released buffer altogether or may still list it as released;
  // either will do.
  EXPECT_TRUE(!oldView.has_value() || oldView->released);
  EXPECT_EQ(sim_.live_sound_buffers(), 0u);
}

// Each start sets the position again, even when the buffer is already playing. No simulated time
// passes between a start and the check, so the cursor still stands where the start put it.
TEST_F(Slots, PlayAndLoopRestartFromThePosition) {
  load(1);
  EXPECT_EQ(pelvar_->ds_play(1, 0), 0);
  EXPECT_EQ(view(1).playState, PlayState::Once);
  EXPECT_EQ(pelvar_->ds_play(1, 10), 0);
  EXPECT_EQ(view(1).playState, PlayState::Once);
  EXPECT_EQ(view(1).playCursor, 10u);
  EXPECT_EQ(pelvar_->ds_loop(1, 6), 0);
  EXPECT_EQ(view(1).playState, PlayState::Looping);
  EXPECT_EQ(view(1).playCursor, 6u);
  // The status is the device's bits negated: playing (1) and looping (4) give -5, playing once
  // gives -1, and stopped gives 0.
  EXPECT_EQ(pelvar_->ds_stat(1), -5);
  EXPECT_EQ(pelvar_->ds_stop(1), 0);
  EXPECT_EQ(view(1).playState, PlayState::Stopped);
  EXPECT_EQ(pelvar_->ds_stat(1), 0);
  EXPECT_TRUE(in_use(1));
  pelvar_->ds_play(1, 0);
  EXPECT_EQ(pelvar_->ds_stat(1), -1);
}

// ds_bye stops sounds but releases none, so a slot can be played again afterwards without a
// reload. Slot 200 makes sure that the walk goes well past the first slots.
TEST_F(Slots, ByeStopsEverySlotAndKeepsThem) {
  load(0);
  load(200);
  pelvar_->ds_play(0, 0);
  pelvar_->ds_loop(200, 0);
  EXPECT_EQ(pelvar_->ds_bye(), 0);
  EXPECT_EQ(view(0).playState, PlayState::Stopped);
  EXPECT_EQ(view(200).playState, PlayState::Stopped);
  EXPECT_TRUE(in_use(0));
  EXPECT_TRUE(in_use(200));
  pelvar_->ds_play(200, 0);
  EXPECT_EQ(view(200).playState, PlayState::Once);
}

// Setters take plain values while getters return them negated: 30000 set is -30000 read. A
// getter's 0 can thus mean an empty slot, a failed call or a true position of 0.
TEST_F(Slots, GettersAndSettersPassValuesThrough) {
  load(2);
  EXPECT_EQ(pelvar_->ds_getf(2), -22050);
  pelvar_->ds_setf(2, 30000);
  EXPECT_EQ(view(2).frequency, 30000u);
  EXPECT_EQ(pelvar_->ds_getf(2), -30000);
  pelvar_->ds_setp(2, 12);
  EXPECT_EQ(pelvar_->ds_getp(2), -12);
  // While it plays, the write cursor runs ahead; the play cursor is reported.
  pelvar_->ds_play(2, 12);
  EXPECT_EQ(view(2).playCursor, 12u);
  EXPECT_EQ(pelvar_->ds_getp(2), -12);
}

TEST_F(Slots, VolumeAndPanConversion) {
  load(9);
  // The volume is limited to 0..100 and then becomes (volume - 100) * 100 hundredths of a decibel,
  // so 99 gives -100 and 50 gives -5000. The limit has to come before the arithmetic, which would
  // overflow 32 bits for INT_MIN.
  const std::pair<std::int32_t, platform::LONG> volumes[] = {
      {100, 0}, {99, -100},   {50, -5000},  {1, -9900},       {0, -10000},
      {150, 0}, {-5, -10000}, {INT_MAX, 0}, {INT_MIN, -10000}};
  for (auto [volume, level] : volumes) {
    SCOPED_TRACE(volume);
    EXPECT_EQ(Pelvar::volume_level(volume), level);
    EXPECT_EQ(pelvar_->ds_vol(9, volume), 0);
    EXPECT_EQ(view(9).volume, level);
  }
  // Pan is already in the device's unit, so it is only limited to -10000..10000, and -250 goes
  // through unchanged.
  const std::pair<std::int32_t, platform::LONG> pans[] = {
      {0, 0},           {10000, 10000},   {10001, 10000},    {INT_MAX, 10000},
      {-10000, -10000}, {-10001, -10000}, {INT_MIN, -10000}, {-250, -250}};
  for (auto [pan, expected] : pans) {
    SCOPED_TRACE(pan);
    EXPECT_EQ(pelvar_->ds_pan(9, pan), 0);
    EXPECT_EQ(view(9).pan, expected);
  }
}

TEST_F(Slots, EmptySlotCallsNothing) {
  const Call deviceCalls[] = {Call::Stop,
                              Call::Play,
                              Call::SetCurrentPosition,
                              Call::GetCurrentPosition,
                              Call::SetFrequency,
                              Call::GetFrequency,
                              Call::SetPan,
                              Call::SetVolume,
                              Call::GetStatus};
  unsigned before[std::size(deviceCalls)];
  // The counts so far serve as the baseline, because a return value of 0 alone would not tell an
  // untouched device from one that was called.
  for (std::size_t i = 0; i < std::size(deviceCalls); ++i) before[i] = calls(deviceCalls[i]);
  // Empty slots, and numbers outside the tables, which are taken as empty.
  for (std::int32_t slot : {5, -1, 256, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(pelvar_->ds_play(slot, 0), 0);
    EXPECT_EQ(pelvar_->ds_loop(slot, 0), 0);
    EXPECT_EQ(pelvar_->ds_stop(slot), 0);
    EXPECT_EQ(pelvar_->ds_setf(slot, 22050), 0);
    EXPECT_EQ(pelvar_->ds_getf(slot), 0);
    EXPECT_EQ(pelvar_->ds_setp(slot, 4), 0);
    EXPECT_EQ(pelvar_->ds_getp(slot), 0);
    EXPECT_EQ(pelvar_->ds_pan(slot, 100), 0);
    EXPECT_EQ(pelvar_->ds_vol(slot, 50), 0);
    EXPECT_EQ(pelvar_->ds_stat(slot), 0);
    EXPECT_EQ(pelvar_->ds_dup(slot, slot), 0);
  }
  for (std::size_t i = 0; i < std::size(deviceCalls); ++i) {
    EXPECT_EQ(calls(deviceCalls[i]), before[i]) << sim::call_name(deviceCalls[i]);
  }
}

// A number outside 0..255 works neither as a target nor as a source. As a source it counts as
// empty, so the last ds_dup leaves slot 0 with its buffer.
TEST_F(Slots, SlotsOutsideTheTablesNeverHoldABuffer) {
  load(0);
  for (std::int32_t slot : {-1, 256, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(pelvar_->ds_load(file_.c_str(), slot), 0);
    EXPECT_EQ(pelvar_->ds_dup(slot, 0), 0);
    EXPECT_EQ(pelvar_->ds_dup(0, slot), 0);
  }
  EXPECT_EQ(sim_.live_sound_buffers(), 1u);
  EXPECT_TRUE(in_use(0));
}

TEST_F(Slots, GettersWhoseCallFailsReportZero) {
  load(0);
  // Looping from byte 8 makes rate, position and status all nonzero, so a 0 below can come only
  // from the failed call.
  pelvar_->ds_loop(0, 8);
  sim_.faults().fail_every(Call::GetFrequency);
  sim_.faults().fail_every(Call::GetCurrentPosition);
  sim_.faults().fail_every(Call::GetStatus);
  EXPECT_EQ(pelvar_->ds_getf(0), 0);
  EXPECT_EQ(pelvar_->ds_getp(0), 0);
  EXPECT_EQ(pelvar_->ds_stat(0), 0);
}

// ---- release ----

struct RelCase {
  std::int32_t first, last;
  int releasedFrom, releasedTo;  // inclusive; from > to: none
};

// A last slot of 0 stands for the end of the table: 0, 0 releases all slots, not slot 0 alone, and
// 10, 0 releases 10..255. Ranges that overlap the table are cut to it, so -5, 3 becomes 0..3 and
// 250, 300 becomes 250..255. Reversed ranges such as 7, 3 and ranges wholly outside release
// nothing, and the result is 0 all the same.
TEST_F(Slots, ReleaseRanges) {
  const RelCase cases[] = {{0, 0, 0, 255},       {0, 255, 0, 255}, {10, 0, 10, 255},
                           {5, 5, 5, 5},         {7, 3, 1, 0},     {-5, 3, 0, 3},
                           {250, 300, 250, 255}, {-1, -1, 1, 0},   {INT_MIN, INT_MAX, 0, 255},
                           {300, 0, 1, 0}};
  for (const RelCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    load(0);
    // Duplicates of slot 0 fill the table without reading the file 256 times.
    for (int slot = 1; slot < PELVAR_SLOT_COUNT; ++slot) pelvar_->ds_dup(slot, 0);
    ASSERT_EQ(sim_.live_sound_buffers(), 256u);
    EXPECT_EQ(pelvar_->ds_rel(c.first, c.last), 0);
    std::size_t kept = 0;
    for (int slot = 0; slot < PELVAR_SLOT_COUNT; ++slot) {
      const bool released = slot >= c.releasedFrom && slot <= c.releasedTo;
      EXPECT_EQ(in_use(slot), !released) << "slot " << slot;
      kept += in_use(slot) ? 1u : 0u;
    }
    // The device's own count must agree with the table; a slot that was cleared without its buffer
    // being released would show here.
    EXPECT_EQ(sim_.live_sound_buffers(), kept);
    // Empties what the case left, so that the next one starts from no buffers.
    pelvar_->ds_rel(0, 0);
    ASSERT_EQ(sim_.live_sound_buffers(), 0u);
  }
}

TEST_F(Slots, ReleaseStopsFirst) {
  load(5);
  pelvar_->ds_loop(5, 0);
  // ds_loop calls Stop as well, so the count is taken after it and the extra one belongs to
  // ds_rel.
  const unsigned stops = calls(Call::Stop);
  pelvar_->ds_rel(5, 5);
  EXPECT_EQ(calls(Call::Stop), stops + 1);
  EXPECT_FALSE(in_use(5));
}

// ---- duplicates ----

TEST_F(Slots, DuplicateSharesSamples) {
  // The two slots hold separate buffer objects over one block of sample memory.
  load(0);
  EXPECT_EQ(pelvar_->ds_dup(1, 0), 0);
  ASSERT_TRUE(in_use(1));
  EXPECT_NE(buffer(1), buffer(0));
  EXPECT_EQ(view(1).sampleMemory, view(0).sampleMemory);
  EXPECT_EQ(sim_.live_sound_buffers(), 2u);
}

// The source is looked at before the destination is touched. With an empty source the call does
// nothing and returns 0, whether the destination is in use or not.
TEST_F(Slots, DuplicateFromEmptySourceLeavesDestination) {
  load(1);
  platform::IDirectSoundBuffer* kept = buffer(1);
  EXPECT_EQ(pelvar_->ds_dup(1, 7), 0);
  EXPECT_EQ(buffer(1), kept);
  EXPECT_EQ(pelvar_->ds_dup(2, 7), 0);
  EXPECT_FALSE(in_use(2));
  EXPECT_EQ(calls(Call::DuplicateSoundBuffer), 0u);
}

// Unlike ds_load and ds_rel, ds_dup releases the buffer it replaces without calling Stop, even
// while that buffer is looping. The second file gives slot 1 sample memory of its own at first, so
// the match with slot 0 afterwards proves the replacement.
TEST_F(Slots, DuplicateOntoPlayingSlotReleasesWithoutStop) {
  load(0);
  const std::string other = write("o.wav", small_wave(32, 90));
  ASSERT_LT(pelvar_->ds_load(other.c_str(), 1), 0);
  pelvar_->ds_loop(1, 0);
  const unsigned stops = calls(Call::Stop);
  EXPECT_EQ(pelvar_->ds_dup(1, 0), 0);
  EXPECT_EQ(calls(Call::Stop), stops);
  EXPECT_EQ(view(1).sampleMemory, view(0).sampleMemory);
  EXPECT_EQ(sim_.live_sound_buffers(), 2u);
}

// The duplicate is made before the slot lets go of the buffer it duplicates.
TEST_F(Slots, DuplicateOntoItself) {
  load(4);
  // Remembered to show that the samples outlive the release of the buffer they were loaded into.
  const void* samples = view(4).sampleMemory;
  EXPECT_EQ(pelvar_->ds_dup(4, 4), 0);
  ASSERT_TRUE(in_use(4));
  const auto seen = sim_.view(buffer(4));
  ASSERT_TRUE(seen.has_value());
  EXPECT_FALSE(seen->released);
  EXPECT_EQ(seen->sampleMemory, samples);
  EXPECT_EQ(sim_.live_sound_buffers(), 1u);
  pelvar_->ds_play(4, 0);
  EXPECT_EQ(view(4).playState, PlayState::Once);
}

// Failure is not reported: the result is still 0 and only the empty slot tells. The destination's
// old sound is lost in both orders, whether its buffer is released before the attempt or, when a
// slot is duplicated onto itself, after it.
TEST_F(Slots, FailedDuplicateLeavesDestinationEmpty) {
  load(0);
  load(1);
  sim_.faults().fail_every(Call::DuplicateSoundBuffer);
  EXPECT_EQ(pelvar_->ds_dup(1, 0), 0);
  EXPECT_FALSE(in_use(1));
  EXPECT_EQ(pelvar_->ds_dup(0, 0), 0);
  EXPECT_FALSE(in_use(0));
  EXPECT_EQ(sim_.live_sound_buffers(), 0u);
}

// ---- the calls each export makes, in order ----

class CallOrder : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // Replaces the base's instance with one whose sound calls pass through logged_ on their way to
    // the simulated device. This must come before init(), or the device would be made on the
    // unlogged instance.
    pelvar_ = std::make_unique<Pelvar>(sim_.services_with(nullptr, &logged_));
    ASSERT_EQ(init(), 0);
    file_ = write("c.wav", small_wave());
  }
  // The calls that an export made, which must have returned 0.
  template <typename Export>
  CallLog calls_of(Export call) {
    // Drops what setup, loads and earlier exports logged, so that the result holds this one call's
    // work.
    logged_.log.clear();
    EXPECT_EQ(call(), 0);
    return logged_.log;
  }
  // Declared in the derived class and so destroyed before the base's members; TearDown has already
  // reset pelvar_ by then, so no instance outlives it.
  LoggedSound logged_{sim_.sound()};
  std::string file_;
};

TEST_F(CallOrder, PlayAndLoopStopTheBufferBeforeTheyStartIt) {
  ASSERT_LT(pelvar_->ds_load(file_.c_str(), 0), 0);  // b2; b1 is the primary
  // Stop is sent even to a buffer that is not playing. The last number of Play is its flags, where
  // 1 asks for looping.
  EXPECT_EQ(calls_of([&] { return pelvar_->ds_play(0, 12); }),
            (CallLog{"b2.Stop", "b2.SetCurrentPosition 12", "b2.Play 0 0 0"}));
  EXPECT_EQ(calls_of([&] { return pelvar_->ds_loop(0, 6); }),
            (CallLog{"b2.Stop", "b2.SetCurrentPosition 6", "b2.Play 0 0 1"}));
  EXPECT_EQ(calls_of([&] { return pelvar_->ds_play(0, 0); }),
            (CallLog{"b2.Stop", "b2.SetCurrentPosition 0", "b2.Play 0 0 0"}));
}

TEST_F(CallOrder, FrequencyAndPositionGoToTheDeviceUncheckedAndUnchanged) {
  ASSERT_LT(pelvar_->ds_load(file_.c_str(), 0), 0);
  // 0 asks for the file's own rate; the device, not the plug-in, refuses
  // what is out of its range.
  const std::pair<std::int32_t, std::string> values[] = {{0, "0"},
                                                         {1, "1"},
                                                         {99, "99"},
                                                         {100, "100"},
                                                         {200000, "200000"},
                                                         {200001, "200001"},
                                                         {INT_MAX, "2147483647"},
                                                         {-1, "4294967295"},
                                                         {INT_MIN, "2147483648"}};
  // Negative values arrive as the same 32 bits read unsigned, so -1 is sent as 4294967295.
  // calls_of also checks that the export returns 0 when the device refuses the value.
  for (const auto& [value, sent] : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(calls_of([&] { return pelvar_->ds_setf(0, value); }),
              (CallLog{"b2.SetFrequency " + sent}));
    EXPECT_EQ(calls_of([&] { return pelvar_->ds_setp(0, value); }),
              (CallLog{"b2.SetCurrentPosition " + sent}));
  }
  EXPECT_EQ(pelvar_->ds_setf(0, 30000), 0);
  EXPECT_EQ(pelvar_->ds_setf(0, 50), 0);  // refused by the device: the rate stays
  EXPECT_EQ(pelvar_->ds_getf(0), -30000);
  // After the change to 30000, a 0 brings back the 22050 Hz that the file was written with.
  EXPECT_EQ(pelvar_->ds_setf(0, 0), 0);
  EXPECT_EQ(pelvar_->ds_getf(0), -22050);
}

// Buffers are numbered in the order they are made, which lets the log show which one was released
// and when. No Stop appears, although b3 is looping when it is replaced.
TEST_F(CallOrder, DuplicateReleasesTheDestinationsBufferFirstUnlessItIsTheSource) {
  ASSERT_LT(pelvar_->ds_load(file_.c_str(), 0), 0);  // b2
  ASSERT_LT(pelvar_->ds_load(file_.c_str(), 1), 0);  // b3
  pelvar_->ds_loop(1, 0);
  EXPECT_EQ(calls_of([&] { return pelvar_->ds_dup(1, 0); }),
            (CallLog{"b3.Release", "DuplicateSoundBuffer b2 = b4"}));
  EXPECT_EQ(calls_of([&] { return pelvar_->ds_dup(2, 0); }),
            (CallLog{"DuplicateSoundBuffer b2 = b5"}));
  // Released first, the slot's buffer would be gone before it is duplicated.
  EXPECT_EQ(calls_of([&] { return pelvar_->ds_dup(1, 1); }),
            (CallLog{"DuplicateSoundBuffer b4 = b6", "b4.Release"}));
  EXPECT_TRUE(in_use(1));
  // b2, b5 and b6 are left, in slots 0, 2 and 1; b3 and b4 have been released.
  EXPECT_EQ(sim_.live_sound_buffers(), 3u);
}

// ---- clock ----

TEST_F(Slots, TimerIsTheTickCountNegatedIn31Bits) {
  // With the top bit cleared the tick count is at most 2147483647, so its negation fits in 32 bits
  // and is never positive. Advancing by 2^31 changes just the cleared bit, which is why the value
  // then repeats.
  const std::int32_t start = pelvar_->timer();
  EXPECT_LE(start, 0);
  sim_.advance(1234);
  EXPECT_EQ(pelvar_->timer(), start - 1234);
  sim_.advance(std::uint64_t{1} << 31);  // the top bit is cleared
  EXPECT_EQ(pelvar_->timer(), start - 1234);
  EXPECT_EQ(pelvar_->timer(),
            -static_cast<std::int32_t>(sim_.kernel().GetTickCount() & 0x7FFFFFFFu));
}

}  // namespace
}  // namespace sound::test
