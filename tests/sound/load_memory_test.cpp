// What a load leaves behind: the memory kept for the next load neither stays
// resident nor keeps a later load from the address space it needs.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/sound/sound_fixture.hpp"
#include "tests/support/process_memory.hpp"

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

using process_memory::held_bytes;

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
    const int code = process_memory::exit_code_under_address_limit(roomMiB * kMiB, [&] {
      if (init() != 0) return 12;
      if (pelvar_->ds_load(large.c_str(), 1) != -static_cast<std::int32_t>(120 * kMiB + 44)) {
        return 13;
      }
      const std::int32_t second = pelvar_->ds_load(smaller.c_str(), 2);
      if (second == 0) return 14;
      if (second != -static_cast<std::int32_t>(50 * kMiB + 44)) return 15;
      return in_use(1) && in_use(2) ? 0 : 16;
    });
    // 14: the second image could not be had; 16: its buffer could not.
    EXPECT_EQ(code, 0) << "room " << roomMiB << " MiB";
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
