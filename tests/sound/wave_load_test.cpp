/*
 * Loads WAVE bytes from disk files and from an archive appended to a host file, then checks the
 * slot, the device calls and the return value together. A load that read bytes returns their count
 * negated even when no sound came of it, and 0 when nothing could be read, so the return alone
 * does not tell whether a slot was filled. The disk tests run with no archive open; the archive
 * tests must pack first, then initialise with the locator, then load. Wrappers around the
 * simulated device, and a small hand-made one, record what the loader asked for.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/archive_writer.hpp"
#include "memory/large_block.hpp"
#include "platform/sound_rules.hpp"
#include "sound/wave_loader.hpp"
#if !defined(_WIN32)
#include "tests/archive/fifo_guard.hpp"
#endif
#include "tests/sound/sound_fixture.hpp"

namespace sound::test {
namespace {

using platform::DSBUFFERDESC;
using sim::Call;

// Sits between the instance and the simulated device and keeps a copy of every
// buffer description, with the format bytes it pointed at.
struct SeenDescription {
  DSBUFFERDESC description;
  // Copied while the call runs, because the pointer kept in description may be stale once the
  // caller returns. Empty when the description named no format.
  std::vector<std::uint8_t> formatBytes;
};

// Records in CreateSoundBuffer and forwards the rest unchanged, reference counts included, so the
// simulated device keeps the real count and this wrapper has no lifetime of its own.
class RecordingDevice final : public platform::IDirectSound {
 public:
  // Not owned. RecordingSound::DirectSoundCreate fills it, and every method here goes through it,
  // so no call may come before a successful create.
  platform::IDirectSound* inner = nullptr;
  // In order of arrival: ds_init asks for the primary buffer, so entry 0 is that one and the first
  // load's buffer is entry 1.
  std::vector<SeenDescription> seen;
  // When set, the secondary buffers alive as each description arrives.
  const sim::SimPlatform* platform = nullptr;
  // Grows in step with seen once platform is set, and stays empty without it.
  std::vector<std::size_t> liveAtCreate;

  platform::ULONG AddRef() override { return inner->AddRef(); }
  platform::ULONG Release() override { return inner->Release(); }
  platform::HRESULT CreateSoundBuffer(const DSBUFFERDESC* description,
                                      platform::IDirectSoundBuffer** buffer, void* outer) override {
    // The record is made before the call is forwarded, so a description that the device then
    // refuses is kept too; the test of the empty data chunk relies on that.
    SeenDescription copy{*description, {}};
    if (description->lpwfxFormat != nullptr) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(description->lpwfxFormat);
      copy.formatBytes.assign(bytes, bytes + platform::kPcmFormatBytes);
    }
    seen.push_back(copy);
    // Counted before the new buffer exists, so the number covers older sounds only.
    if (platform != nullptr) liveAtCreate.push_back(platform->live_sound_buffers());
    return inner->CreateSoundBuffer(description, buffer, outer);
  }
  platform::HRESULT DuplicateSoundBuffer(platform::IDirectSoundBuffer* original,
                                         platform::IDirectSoundBuffer** duplicate) override {
    return inner->DuplicateSoundBuffer(original, duplicate);
  }
  platform::HRESULT SetCooperativeLevel(platform::HWND window, platform::DWORD level) override {
    return inner->SetCooperativeLevel(window, level);
  }
};

// Slips device_ in between: the real device goes into device_.inner and the caller gets the
// address of the member. This object must therefore outlive whoever holds the device, and it
// serves one device at a time, since a second create would overwrite inner.
class RecordingSound final : public platform::DirectSound {
 public:
  explicit RecordingSound(platform::DirectSound& inner) : inner_(inner) {}
  platform::HRESULT DirectSoundCreate(const void* guid, platform::IDirectSound** device,
                                      void* outer) override {
    const platform::HRESULT result = inner_.DirectSoundCreate(guid, &device_.inner, outer);
    *device = result == 0 ? &device_ : nullptr;
    return result;
  }
  RecordingDevice device_;

 private:
  platform::DirectSound& inner_;
};

// An instance of its own over the recording device, initialised without an archive.
struct RecordedPelvar {
  // A failed ds_init is recorded with EXPECT and the test goes on, because GoogleTest's ASSERT
  // macros cannot be used in a constructor.
  explicit RecordedPelvar(const void* window) {
    char empty[] = "";
    EXPECT_EQ(pelvar.ds_init(window, 0, 0, empty), 0);
  }
  // The order of these members matters: recording is built from platform, and pelvar from both.
  // Destruction runs the other way, so pelvar goes while its device is still there.
  sim::SimPlatform platform;
  RecordingSound recording{platform.sound()};
  Pelvar pelvar{platform.services_with(nullptr, &recording)};
};

class WaveLoad : public SoundTest {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests below can count on a
  // device being ready.
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(init(), 0);
  }
  std::int32_t load(const std::string& name, int slot = 0) {
    return pelvar_->ds_load(name.c_str(), slot);
  }
  // The answer expected for a file whose bytes were read. A 16-byte fmt and 30 data bytes make 12
  // + 24 + 38 = 74 bytes, so the load returns -74.
  static std::int32_t minus(const Bytes& bytes) { return -static_cast<std::int32_t>(bytes.size()); }
};

TEST_F(WaveLoad, DiskFileFillsTheSlot) {
  const Bytes fmt = pcm_format(2, 44100, 16);
  const Bytes data = sized(400, 9);
  // The 9-byte LIST body is followed by a pad byte, so the walk finds fmt only if it steps over 8
  // + 9 + 1 = 18 bytes. The whole file is 12 + 18 + 24 + 408 = 462 bytes.
  const Bytes file = riff({chunk("LIST", sized(9)), chunk("fmt ", fmt), chunk("data", data)});
  EXPECT_EQ(load(write("Boom.wav", file)), minus(file));
  ASSERT_TRUE(in_use(0));
  const sim::SoundBufferView seen = view(0);
  EXPECT_FALSE(seen.primary);
  EXPECT_EQ(seen.flags, 0x80E0u);
  EXPECT_EQ(seen.bytes, data.size());
  // Only the bytes that the file's chunk supplies are compared; the structure goes on with cbSize,
  // which FormatAtTheEndOfTheFileIsPaddedNotOverread checks.
  EXPECT_EQ(std::memcmp(&seen.format, fmt.data(), platform::kPcmFormatBytes), 0);
  EXPECT_EQ(seen.contents, data);
  EXPECT_EQ(seen.references, 1u);
  // The primary buffer made during init is not part of this count.
  EXPECT_EQ(sim_.live_sound_buffers(), 1u);
}

TEST_F(WaveLoad, DescriptionIsTheFiveFieldForm) {
  RecordedPelvar recorded(window_.address());
  // The binding named platform hides the namespace only as a plain name. Before :: the compiler
  // looks for namespaces and types alone, so platform::DSBCAPS_PRIMARYBUFFER below still compiles.
  auto& [platform, recording, pelvar] = recorded;
  const Bytes fmt = pcm_format(1, 11025, 8);
  const std::string file = write("d.wav", riff({chunk("fmt ", fmt), chunk("data", sized(30))}));
  ASSERT_LT(pelvar.ds_load(file.c_str(), 0), 0);
  ASSERT_EQ(recording.device_.seen.size(), 2u);
  const SeenDescription& primary = recording.device_.seen[0];
  // Five fields counted at 4 bytes each, 5 * 4 = 20. A sizeof would give a larger number where
  // pointers take 8 bytes.
  EXPECT_EQ(primary.description.dwSize, 20u);
  EXPECT_EQ(primary.description.dwFlags, platform::DSBCAPS_PRIMARYBUFFER);
  EXPECT_EQ(primary.description.dwBufferBytes, 0u);
  EXPECT_EQ(primary.description.dwReserved, 0u);
  EXPECT_EQ(primary.description.lpwfxFormat, nullptr);
  const SeenDescription& secondary = recording.device_.seen[1];
  EXPECT_EQ(secondary.description.dwSize, 20u);
  EXPECT_EQ(secondary.description.dwFlags, 0x80E0u);
  EXPECT_EQ(secondary.description.dwBufferBytes, 30u);
  EXPECT_EQ(secondary.description.dwReserved, 0u);
  EXPECT_EQ(secondary.formatBytes, fmt);
  pelvar.ds_rel(0, 0);
  EXPECT_EQ(platform.live_sound_buffers(), 0u);
}

// A data chunk that comes after the fmt chunk ends the walk even when empty,
// and the device is asked for a buffer of its size, 0, which it refuses.
TEST_F(WaveLoad, FormatThenEmptyDataAsksTheDeviceForNoBytes) {
  RecordedPelvar recorded(window_.address());
  auto& [platform, recording, pelvar] = recorded;
  const Bytes fmt = pcm_format(2, 44100, 16);
  // The second data chunk is the bait: a walk that went on past the empty one would ask for 16
  // bytes instead of 0. The file is 12 + 24 + 8 + 24 = 68 bytes, and the load still reports all of
  // them.
  const Bytes file = riff({chunk("fmt ", fmt), chunk("data", {}), chunk("data", sized(16))});
  EXPECT_EQ(pelvar.ds_load(write("e.wav", file).c_str(), 0), minus(file));
  ASSERT_EQ(recording.device_.seen.size(), 2u);
  const SeenDescription& secondary = recording.device_.seen[1];
  EXPECT_EQ(secondary.description.dwBufferBytes, 0u);
  EXPECT_EQ(secondary.description.dwFlags, 0x80E0u);
  EXPECT_EQ(secondary.formatBytes, fmt);
  EXPECT_EQ(pelvar.ds_getf(0), 0);
  EXPECT_EQ(platform.live_sound_buffers(), 0u);
}

// A load into a slot in use lets go of the old sound before it reads the new
// one, so the two never exist together.
TEST_F(WaveLoad, TheOldSoundIsReleasedBeforeTheNewOneIsMade) {
  // Put together by hand because RecordedPelvar runs ds_init in its constructor, and the device
  // needs its platform pointer before that for the primary buffer to be counted too.
  sim::SimPlatform platform;
  RecordingSound recording(platform.sound());
  recording.device_.platform = &platform;
  Pelvar pelvar(platform.services_with(nullptr, &recording));
  char empty[] = "";
  ASSERT_EQ(pelvar.ds_init(window_.address(), 0, 0, empty), 0);
  const std::string file = write("r.wav", small_wave());
  ASSERT_LT(pelvar.ds_load(file.c_str(), 3), 0);
  pelvar.ds_loop(3, 0);
  ASSERT_LT(pelvar.ds_load(file.c_str(), 3), 0);
  // One count each for the primary buffer, the first load and the second load. Were the old sound
  // still alive when its successor was made, the last would be 1.
  EXPECT_EQ(recording.device_.liveAtCreate, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_EQ(platform.live_sound_buffers(), 1u);
  pelvar.ds_rel(0, 0);
}

// Each row of what a load can meet, with what the export returns.
TEST_F(WaveLoad, FailureRows) {
  const Bytes good = small_wave();
  // Long enough for a RIFF header and with the right form type, so the X in the identifier is what
  // turns it down. Its 14 bytes were read, so the row expects -14.
  const Bytes notWave = {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 1, 2};
  const Bytes noData = riff({chunk("fmt ", pcm_format(1, 22050, 16))});
  const Bytes shortFmt = riff({chunk("fmt ", sized(12)), chunk("data", sized(8))});
  // The chunk walk accepts this one, with 16 bytes of fmt and 8 of data; the refusal comes from
  // the device when the buffer is asked for.
  const Bytes badFormat = riff({chunk("fmt ", pcm_format(3, 22050, 16)), chunk("data", sized(8))});
  const Bytes emptyData = riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", {})});
  struct Row {
    const char* what;
    std::string file;
    std::int32_t result;
  } rows[] = {
      {"missing file", path("nothing.wav"), 0},
      {"empty file", write("empty.wav", {}), 0},
      {"not RIFF WAVE", write("x.wav", notWave), minus(notWave)},
      {"no data chunk", write("n.wav", noData), minus(noData)},
      {"fmt shorter than 14", write("f.wav", shortFmt), minus(shortFmt)},
      {"format the device refuses", write("b.wav", badFormat), minus(badFormat)},
      {"empty data: a buffer of 0 bytes is refused", write("e.wav", emptyData), minus(emptyData)},
      {"a folder, not a file", dir_.string(), 0},
  };
  // Slot 7 gets a good sound before each row, so finding it empty afterwards shows that the failed
  // load let go of the old sound, not merely that nothing was ever there.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_LT(load(write("good.wav", good), 7), 0);
    EXPECT_EQ(load(row.file, 7), row.result);
    EXPECT_FALSE(in_use(7));
    EXPECT_EQ(sim_.live_sound_buffers(), 0u);
  }
}

TEST_F(WaveLoad, SecondaryBufferFaults) {
  const Bytes file = small_wave(48);
  const std::string name = write("w.wav", file);

  // Counting starts where the fault is set: init has already made the primary buffer, so call 1
  // from here is the load's own.
  sim_.faults().fail_nth(Call::CreateSoundBuffer, 1);
  EXPECT_EQ(load(name, 1), minus(file));
  EXPECT_FALSE(in_use(1));
  EXPECT_EQ(sim_.live_sound_buffers(), 0u);

  // A buffer whose Lock fails is kept, with nothing copied into it.
  sim_.faults().fail_nth(Call::Lock, 1);
  // The return is the same as for the refused buffer above, though this time the slot is in use:
  // it reports bytes read, not bytes copied.
  EXPECT_EQ(load(name, 1), minus(file));
  ASSERT_TRUE(in_use(1));
  EXPECT_EQ(view(1).bytes, 48u);
  EXPECT_EQ(view(1).contents, Bytes(48, 0));
  // No region was handed out, so there is nothing to give back.
  EXPECT_EQ(calls(Call::Unlock), 0u);
}

// A buffer whose Lock hands out its memory split in two, as a device may at
// the end of its ring; it records what Lock and Unlock were given.
class SplitBuffer final : public platform::IDirectSoundBuffer {
 public:
  // firstBytes is the most the first region may hold. A lock of 30 bytes with 12 here gives
  // regions of 12 and 18.
  explicit SplitBuffer(platform::DWORD firstBytes) : firstBytes_(firstBytes) {}
  Bytes first, second;
  // The offset and flags start at 99, so the 0 that the test expects can only have come from a
  // call to Lock.
  platform::DWORD lockOffset = 99, lockBytes = 0, lockFlags = 99;
  // Region 1's address and size, then region 2's, as plain numbers so that one comparison covers
  // all four.
  std::vector<std::uintptr_t> unlocked;

  // No count is kept and nothing is deleted, since the object lives on the test's stack. The other
  // calls with no part in the copy simply answer 0.
  platform::ULONG AddRef() override { return 1; }
  platform::ULONG Release() override { return 0; }
  platform::HRESULT GetCurrentPosition(platform::DWORD*, platform::DWORD*) override { return 0; }
  platform::HRESULT GetFrequency(platform::DWORD*) override { return 0; }
  platform::HRESULT GetStatus(platform::DWORD*) override { return 0; }
  platform::HRESULT Lock(platform::DWORD offset, platform::DWORD bytes, void** region1,
                         platform::DWORD* region1Bytes, void** region2,
                         platform::DWORD* region2Bytes, platform::DWORD flags) override {
    lockOffset = offset;
    lockBytes = bytes;
    lockFlags = flags;
    // The smaller of the two keeps the first region within the lock. When it takes everything, the
    // second is empty and is handed out as a null pointer with size 0.
    first.assign(std::min(firstBytes_, bytes), 0);
    second.assign(bytes - first.size(), 0);
    *region1 = first.data();
    *region1Bytes = static_cast<platform::DWORD>(first.size());
    *region2 = second.empty() ? nullptr : second.data();
    *region2Bytes = static_cast<platform::DWORD>(second.size());
    return 0;
  }
  platform::HRESULT Play(platform::DWORD, platform::DWORD, platform::DWORD) override { return 0; }
  platform::HRESULT SetCurrentPosition(platform::DWORD) override { return 0; }
  platform::HRESULT SetFormat(const platform::WAVEFORMATEX*) override { return 0; }
  platform::HRESULT SetFrequency(platform::DWORD) override { return 0; }
  platform::HRESULT SetPan(platform::LONG) override { return 0; }
  platform::HRESULT SetVolume(platform::LONG) override { return 0; }
  platform::HRESULT Stop() override { return 0; }
  platform::HRESULT Unlock(void* region1, platform::DWORD region1Bytes, void* region2,
                           platform::DWORD region2Bytes) override {
    unlocked = {reinterpret_cast<std::uintptr_t>(region1), region1Bytes,
                reinterpret_cast<std::uintptr_t>(region2), region2Bytes};
    return 0;
  }

 private:
  platform::DWORD firstBytes_;
};

// Hands out the same buffer for any description, unread, so the test decides how the memory is
// split. The buffer is held by reference and must outlive the device.
class SplitDevice final : public platform::IDirectSound {
 public:
  explicit SplitDevice(SplitBuffer& buffer) : buffer_(buffer) {}
  platform::ULONG AddRef() override { return 1; }
  platform::ULONG Release() override { return 0; }
  platform::HRESULT CreateSoundBuffer(const DSBUFFERDESC*, platform::IDirectSoundBuffer** buffer,
                                      void*) override {
    *buffer = &buffer_;
    return 0;
  }
  platform::HRESULT DuplicateSoundBuffer(platform::IDirectSoundBuffer*,
                                         platform::IDirectSoundBuffer**) override {
    return -1;
  }
  platform::HRESULT SetCooperativeLevel(platform::HWND, platform::DWORD) override { return 0; }

 private:
  SplitBuffer& buffer_;
};

TEST_F(WaveLoad, SamplesAreCopiedIntoBothLockedRegions) {
  const Bytes data = sized(30, 4);
  const Bytes file = riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", data)});
  const std::string name = write("split.wav", file);
  // Bytes in the first region; the rest go to the second.
  for (const platform::DWORD firstBytes : {30u, 29u, 12u, 1u}) {
    SCOPED_TRACE(firstBytes);
    SplitBuffer buffer(firstBytes);
    SplitDevice device(buffer);
    // Calls wave_load without ds_init, so the state is filled by hand with the split device. The
    // reader below has opened no archive, and the name is read from disk.
    SoundState soundState;
    soundState.soundDevice = &device;
    soundState.deviceCreated = 1;
    archive::ArchiveReader reader;
    std::int32_t loadedSize = 0;
    EXPECT_EQ(wave_load(reader, soundState, name.c_str(), loadedSize), &buffer);
    // Here the size comes back as a positive count through the last argument, 12 + 24 + 38 = 74;
    // ds_load is where it shows up negated.
    EXPECT_EQ(loadedSize, static_cast<std::int32_t>(file.size()));
    EXPECT_EQ(buffer.lockOffset, 0u);
    EXPECT_EQ(buffer.lockBytes, 30u);
    EXPECT_EQ(buffer.lockFlags, 0u);
    const auto split = data.begin() + static_cast<std::ptrdiff_t>(firstBytes);
    EXPECT_EQ(buffer.first, Bytes(data.begin(), split));
    EXPECT_EQ(buffer.second, Bytes(split, data.end()));
    // Unlock must be given exactly what Lock handed out. The 0 is spelled out because an empty
    // vector's data() need not be null.
    const std::vector<std::uintptr_t> regions = {
        reinterpret_cast<std::uintptr_t>(buffer.first.data()), buffer.first.size(),
        buffer.second.empty() ? 0u : reinterpret_cast<std::uintptr_t>(buffer.second.data()),
        buffer.second.size()};
    EXPECT_EQ(buffer.unlocked, regions);
  }
}

TEST_F(WaveLoad, FormatAtTheEndOfTheFileIsPaddedNotOverread) {
  // 16-byte fmt ending the file: the device's whole-structure read would run
  // two bytes past the image.
  const Bytes fmt = pcm_format(1, 8000, 8);
  // With data first, the fmt body fills bytes 48 to 63 of a 64-byte file. An 18-byte WAVEFORMATEX
  // read from offset 48 would end at 66.
  const Bytes file = riff({chunk("data", sized(20)), chunk("fmt ", fmt)});
  EXPECT_EQ(load(write("tail.wav", file)), minus(file));
  ASSERT_TRUE(in_use(0));
  const sim::SoundBufferView seen = view(0);
  EXPECT_EQ(std::memcmp(&seen.format, fmt.data(), platform::kPcmFormatBytes), 0);
  // cbSize is the part of the structure that the file does not supply, so it has to be filled with
  // 0.
  EXPECT_EQ(seen.format.cbSize, 0);
}

TEST_F(WaveLoad, CutShortDataLoadsWhatIsPresent) {
  const Bytes data = sized(10);
  // The chunk header claims 5000 bytes while 10 follow. The buffer is sized by the 10, and the
  // return counts the real file: 12 + 24 + 18 = 54.
  const Bytes file = riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", data, 5000)});
  EXPECT_EQ(load(write("cut.wav", file)), minus(file));
  ASSERT_TRUE(in_use(0));
  EXPECT_EQ(view(0).contents, data);
}

// ---- from the archive ----

// Names in an archive are short and relative, so these tests work in their
// scratch folder.
class ArchiveLoad : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The working folder belongs to the whole process, so it is remembered here and put back in
    // TearDown; otherwise later tests would run in this one's folder.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    SoundTest::TearDown();
  }
  // Must run before init_with_archive, which passes on the locator stored here. cutBytes comes off
  // the archive's end and may not exceed its size, as the subtraction is unsigned.
  std::string pack(const std::vector<archive::PackEntry>& entries, std::size_t cutBytes = 0) {
    std::vector<unsigned char> bytes = archive::build_archive(entries);
    bytes.resize(bytes.size() - cutBytes);
    // Behind some bytes of its own, as the host appends it to its executable.
    const std::string host = write("host.exe", sized(37));
    locator_ = archive::append_archive(host, bytes);
    return locator_;
  }
  std::int32_t init_with_archive() { return init(locator_.data()); }
  std::int32_t load(const std::string& name, int slot = 0) {
    return pelvar_->ds_load(name.c_str(), slot);
  }
  std::string locator_;
  std::filesystem::path previous_;
};

TEST_F(ArchiveLoad, MixedCaseNameFoundAndArchiveWinsOverDisk) {
  const Bytes inArchive = small_wave(40, 11);
  pack({{"boom.wav", inArchive}, {"other.wav", small_wave(8)}});
  ASSERT_EQ(init_with_archive(), 0);
  ASSERT_EQ(pelvar_->archive().state().isOpen, 1);
  // The two files differ in size so that the return tells them apart: 44 + 40 gives -84 from the
  // archive, 44 + 100 would give -144 from disk.
  write("BOOM.WAV", small_wave(100, 50));
  EXPECT_EQ(load("BOOM.WAV"), -static_cast<std::int32_t>(inArchive.size()));
  // In neither place yet, so 0. Once the file is written, the same request succeeds: a miss is not
  // remembered, and the disk is tried again on each load.
  EXPECT_EQ(load("Only-On-Disk.wav", 1), 0);
  write("Only-On-Disk.wav", small_wave(6));
  EXPECT_EQ(load("Only-On-Disk.wav", 1), -static_cast<std::int32_t>(small_wave(6).size()));
  ASSERT_TRUE(in_use(0));
  EXPECT_EQ(view(0).contents, sized(40, 11));
  EXPECT_EQ(view(1).bytes, 6u);
}

TEST_F(ArchiveLoad, EmptyEntryFallsBackToDisk) {
  write("e.wav", small_wave(24));
  // The name is found in the archive but has no bytes, and that counts as not found: the load goes
  // on to the 68-byte disk file.
  pack({{"e.wav", {}}});
  ASSERT_EQ(init_with_archive(), 0);
  EXPECT_EQ(load("e.wav"), -static_cast<std::int32_t>(small_wave(24).size()));
  EXPECT_EQ(view(0).bytes, 24u);
}

TEST_F(ArchiveLoad, ANegativeEntrySizeFallsBackToDisk) {
  const Bytes onDisk = small_wave(24, 7);
  write("neg.wav", onDisk);
  Bytes bytes = archive::build_archive({{"neg.wav", small_wave(8)}});
  // The first entry's size, at 16 + 28, read as -16.
  const Bytes negative = {0xF0, 0xFF, 0xFF, 0xFF};
  // The bytes are stored low one first, so they read as 0xFFFFFFF0, which is 2^32 - 16, or -16 as
  // a signed 32-bit number.
  std::copy(negative.begin(), negative.end(), bytes.begin() + 44);
  locator_ = archive::append_archive(write("host.exe", sized(37)), bytes);
  ASSERT_EQ(init_with_archive(), 0);
  ASSERT_EQ(pelvar_->archive().state().isOpen, 1);
  EXPECT_EQ(load("neg.wav"), -static_cast<std::int32_t>(onDisk.size()));
  // Shows that the lookup did find the entry, so it was the negative size, not a missing name,
  // that sent the load to disk.
  EXPECT_EQ(pelvar_->archive().state().foundSize, -16);
  ASSERT_TRUE(in_use(0));
  EXPECT_EQ(view(0).contents, sized(24, 7));
}

// A request longer than 63 characters is no name of the archive's; the disk
// file of that name loads as any other.
TEST_F(ArchiveLoad, ANameOver63CharactersIsReadFromDisk) {
  pack({{"a.wav", small_wave(8)}});
  ASSERT_EQ(init_with_archive(), 0);
  ASSERT_EQ(pelvar_->archive().state().isOpen, 1);
  // The lengths are the longest name the archive takes, one character more, and one far beyond.
  // Size and content change with the length, so a sound left from the previous round cannot pass
  // for the new one.
  for (std::size_t length : {63u, 64u, 200u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'A') + ".wav";
    const Bytes onDisk = small_wave(length / 4, static_cast<std::uint8_t>(length));
    write(name, onDisk);
    EXPECT_EQ(load(name), -static_cast<std::int32_t>(onDisk.size()));
    ASSERT_TRUE(in_use(0));
    EXPECT_EQ(view(0).contents, sized(length / 4, static_cast<std::uint8_t>(length)));
  }
}

TEST_F(ArchiveLoad, CutShortEntryCountsItsWholeSize) {
  const Bytes entry = small_wave(200, 5);
  // The only entry lies at the end of the archive, so the cut comes out of its samples. Of 244
  // bytes 194 remain; less the 44 before the samples, 150 are left to play, yet the return is
  // -244.
  pack({{"cut.wav", entry}}, 50);
  ASSERT_EQ(init_with_archive(), 0);
  EXPECT_EQ(load("cut.wav"), -static_cast<std::int32_t>(entry.size()));
  // Only the bytes that were there are used: the data that the cut left.
  ASSERT_TRUE(in_use(0));
  EXPECT_EQ(view(0).contents, Bytes(entry.begin() + 44, entry.end() - 50));

  // Leaves 10 of 244 bytes, fewer than the 12 of a RIFF header. The return is still the size the
  // entry claims, but no sound is made.
  pack({{"cut.wav", entry}}, entry.size() - 10);  // not even the header survives
  sim::SimPlatform platform;
  Pelvar pelvar(platform.services());
  ASSERT_EQ(pelvar.ds_init(window_.address(), 0, 0, locator_.data()), 0);
  EXPECT_EQ(pelvar.ds_load("cut.wav", 0), -static_cast<std::int32_t>(entry.size()));
  EXPECT_EQ(pelvar.ds_getf(0), 0);
}

TEST_F(ArchiveLoad, EntryRunningPastItsFileAllocatesNoMoreThanTheFileHolds) {
  const Bytes entry = small_wave(200, 5);
  std::vector<unsigned char> bytes = archive::build_archive({{"long.wav", entry}});
  // The only entry claims 2 GiB; the archive file ends with its real bytes.
  constexpr std::uint32_t kClaimed = 0x7FFFFFFF;
  constexpr std::size_t kSizeField = archive::kHeaderBytes + 28;
  for (std::size_t i = 0; i < 4; ++i) {
    // Low byte first, as the archive stores it: FF FF FF 7F.
    bytes[kSizeField + i] = static_cast<unsigned char>(kClaimed >> (8 * i));
  }
  locator_ = archive::append_archive(write("host.exe", sized(37)), bytes);
  ASSERT_EQ(init_with_archive(), 0);
  // Reset after init, so that only the load's own requests are measured.
  memory::reset_largest_request();
  // The claimed size is reported in full, and its negation still fits in 32 bits; the memory asked
  // for stays within the entry's real 244 bytes.
  EXPECT_EQ(load("long.wav"), -static_cast<std::int32_t>(kClaimed));
  EXPECT_LE(memory::largest_request(), entry.size());
  ASSERT_TRUE(in_use(0));
  EXPECT_EQ(view(0).contents, sized(200, 5));
}

TEST_F(ArchiveLoad, EmptyLocatorNeverOpensTheArchive) {
  pack({{"a.wav", small_wave()}});
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(pelvar_->archive().state().isOpen, 0);
  // The second init answers 0 like the first but does not open the archive, although its locator
  // is good: the first init has settled that. The load then finds no a.wav on disk either.
  EXPECT_EQ(init_with_archive(), 0);
  EXPECT_EQ(pelvar_->archive().state().isOpen, 0);
  EXPECT_EQ(load("a.wav"), 0);
}

#if !defined(_WIN32)
// Windows has no FIFOs.
// Neither a FIFO, whose open would wait for a writer, nor a directory is a
// file: each loads as a missing file does, from the disk and through the
// archive's fallback alike.
TEST_F(ArchiveLoad, WhatIsNotARegularFileLoadsAsAMissingFile) {
  pack({{"a.wav", small_wave()}});
  ASSERT_EQ(init_with_archive(), 0);
  fifo_guard::Fifo fifo("pipe.wav");
  ASSERT_TRUE(fifo.made());
  std::filesystem::create_directory("folder.wav");
  sim::SimPlatform platform;
  Pelvar withoutArchive(platform.services());
  char empty[] = "";
  ASSERT_EQ(withoutArchive.ds_init(window_.address(), 0, 0, empty), 0);
  for (const char* name : {"pipe.wav", "folder.wav"}) {
    SCOPED_TRACE(name);
    // Both start at 1, so a 0 below can only come from a load that ran and returned.
    std::int32_t throughArchive = 1, fromDisk = 1;
    // Opened in the ordinary blocking way, the pipe would hold up either load until a writer came,
    // so both run inside the guard.
    EXPECT_TRUE(fifo_guard::returns_by_itself(fifo, [&] {
      throughArchive = load(name, 2);
      fromDisk = withoutArchive.ds_load(name, 2);
    }));
    EXPECT_EQ(throughArchive, 0);
    EXPECT_FALSE(in_use(2));
    EXPECT_EQ(fromDisk, 0);
    EXPECT_EQ(withoutArchive.ds_getf(2), 0);
  }
}
#endif

TEST_F(ArchiveLoad, ManyLoadsLeaveNoFileOpen) {
  // One entry for each way through a load: a good sound, an empty entry that falls back to a disk
  // file that is not there, and bytes that are no WAVE. The fourth name is in neither place.
  pack({{"a.wav", small_wave()}, {"b.wav", {}}, {"c.wav", {'j', 'u', 'n', 'k'}}});
  ASSERT_EQ(init_with_archive(), 0);
  for (int round = 0; round < 20; ++round) {
    load("a.wav", round);
    load("b.wav", round + 1);
    load("c.wav", round + 2);
    load("missing.wav", round + 3);
  }
  // The later loads of a round go to higher slots and make no sound, so after the loop slots 0 to
  // 19 each hold a.wav. One call has to let go of all twenty.
  pelvar_->ds_rel(0, 0);
  EXPECT_EQ(sim_.live_sound_buffers(), 0u);
}

}  // namespace
}  // namespace sound::test
