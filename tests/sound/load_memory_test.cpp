// What a load leaves behind: the memory kept for the next load neither stays
// resident nor keeps a later load from the address space it needs.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/sound/sound_fixture.hpp"

namespace sound::test {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A stereo 16-bit WAVE whose data chunk holds `dataBytes`, left as a hole in
// the file so that no disk is taken.
void write_sparse_wave(const std::string& where, std::uint64_t dataBytes) {
  Bytes header = riff({chunk("fmt ", pcm_format(2, 44100, 16))},
                      static_cast<std::int64_t>(4 + 24 + 8 + dataBytes));
  put_id(header, "data");
  put_u32le(header, static_cast<std::uint32_t>(dataBytes));
  {
    std::ofstream out(where, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
  }
  ASSERT_EQ(truncate(where.c_str(), static_cast<off_t>(header.size() + dataBytes)), 0);
}

// A field of /proc/self/status or smaps_rollup, in bytes.
std::uint64_t proc_bytes(const char* file, const char* field) {
  std::ifstream in(file);
  const std::size_t length = std::strlen(field);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, field) == 0) {
      return std::stoull(line.substr(length)) * 1024;
    }
  }
  return 0;
}

// Resident memory the system cannot take back: pages freed lazily are counted
// as resident until the system needs them.
std::uint64_t held_bytes() {
  return proc_bytes("/proc/self/smaps_rollup", "Rss:") -
         proc_bytes("/proc/self/smaps_rollup", "LazyFree:");
}

class LoadMemory : public SoundTest {};

TEST_F(LoadMemory, AKeptImageGivesWayToALaterLoadUnderAnAddressSpaceLimit) {
  if (test_process::under_sanitizer()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  const std::string large = path("large.wav");
  const std::string smaller = path("smaller.wav");
  write_sparse_wave(large, 120 * kMiB);
  write_sparse_wave(smaller, 50 * kMiB);
  // Room above what the process holds for the first load's image and buffer
  // (240 MiB), but not for both kept and the second load: at 250 the kept
  // image stands in the second image's way, at 300 in its buffer's.
  for (const std::uint64_t roomMiB : {250u, 300u}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Nothing of the test's own machinery runs here: the answer is the exit code.
      try {
        const std::uint64_t limit = proc_bytes("/proc/self/status", "VmSize:") + roomMiB * kMiB;
        const rlimit memory{limit, limit};
        if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(10);
        if (init() != 0) _exit(11);
        if (pelvar_->ds_load(large.c_str(), 1) != -static_cast<std::int32_t>(120 * kMiB + 44)) {
          _exit(12);
        }
        const std::int32_t second = pelvar_->ds_load(smaller.c_str(), 2);
        if (second == 0) _exit(13);
        if (second != -static_cast<std::int32_t>(50 * kMiB + 44)) _exit(14);
        if (!in_use(1) || !in_use(2)) _exit(15);
      } catch (...) {
        _exit(16);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << roomMiB;
    // 13: the second image could not be had; 15: its buffer could not.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "room " << roomMiB << " MiB";
  }
}

TEST_F(LoadMemory, AfterALoadReturnsOnlyTheBufferStaysHeld) {
  if (test_process::under_sanitizer())
    GTEST_SKIP() << "a sanitizer's allocator holds freed memory in quarantine";
  const std::string big = path("big.wav");
  constexpr std::uint64_t kDataBytes = 200'000'000;
  write_sparse_wave(big, kDataBytes);
  ASSERT_EQ(init(), 0);
  const std::uint64_t before = held_bytes();
  ASSERT_EQ(pelvar_->ds_load(big.c_str(), 0), -static_cast<std::int32_t>(kDataBytes + 44));
  ASSERT_TRUE(in_use(0));
  const std::uint64_t grown = held_bytes() - before;
  // The buffer, and not the file's image beside it.
  EXPECT_GE(grown, kDataBytes);
  EXPECT_LT(grown, kDataBytes + 32 * kMiB) << "held " << grown / kMiB << " MiB more";
}

TEST_F(LoadMemory, AReleasedSoundLeavesNothingHeld) {
  if (test_process::under_sanitizer())
    GTEST_SKIP() << "a sanitizer's allocator holds freed memory in quarantine";
  const std::string big = path("big.wav");
  constexpr std::uint64_t kDataBytes = 100'000'000;
  write_sparse_wave(big, kDataBytes);
  ASSERT_EQ(init(), 0);
  const std::uint64_t before = held_bytes();
  // Loaded twice into the slot, so that the second load makes its buffer
  // where the first one's was, and released.
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(pelvar_->ds_load(big.c_str(), 0), -static_cast<std::int32_t>(kDataBytes + 44));
  }
  ASSERT_EQ(pelvar_->ds_rel(0, 0), 0);
  ASSERT_FALSE(in_use(0));
  const std::uint64_t after = held_bytes();
  EXPECT_LT(after > before ? after - before : 0, 32 * kMiB)
      << "held " << (after - before) / kMiB << " MiB more";
}

}  // namespace
}  // namespace sound::test
