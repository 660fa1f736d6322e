/*
 * Gives each test a simulated platform, a Pelvar instance bound to it and an empty folder, and
 * reads slots back from both the instance's state and the device. Teardown doubles as a check: a
 * test fails if a file is still open or the simulator recorded a broken contract. ds_init is left
 * to the test.
 */
#pragma once
// A fresh simulated platform and a fresh PELVAR instance for every test, with
// a scratch folder for the files it loads.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/sim_platform.hpp"
#include "sonvel_pelvar/pelvar.h"
#include "sound/pelvar_instance.hpp"
#include "tests/sound/wave_bytes.hpp"
#include "tests/support/test_process.hpp"

namespace sound::test {

namespace sim = platform::sim;

inline std::size_t open_file_count() { return test_process::open_descriptors(); }

// The host's window descriptor: only the 32-bit handle at byte 52 is read.
struct WindowDescriptor {
  std::array<std::uint8_t, 64> bytes{};
  explicit WindowDescriptor(std::uint32_t handle) {
    // The offset comes from the public struct, so the two cannot drift apart; the other bytes stay
    // zero.
    std::memcpy(bytes.data() + offsetof(sonvel_pelvar_window, handle), &handle, sizeof handle);
  }
  const void* address() const { return bytes.data(); }
};

// A mono 16-bit 22050 Hz sound with `samples` bytes of data.
inline Bytes small_wave(std::size_t dataBytes = 64, std::uint8_t first = 3) {
  // For an even count the file is 44 + dataBytes long, 108 by default, which loads report negated.
  return riff({chunk("fmt ", pcm_format(1, 22050, 16)), chunk("data", sized(dataBytes, first))});
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so that an archive locator naming a file here fits its 63 characters.
    static int counter = 0;
    // The process id separates test programs running at once, the counter the tests within one.
    dir_ = std::filesystem::temp_directory_path() /
           ("pelvar_" + std::to_string(test_process::id()) + "_" + std::to_string(++counter));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    pelvar_ = std::make_unique<Pelvar>(sim_.services());
    // Taken after the instance is made, so that its construction is not counted against the test.
    filesAtStart_ = open_file_count();
  }

  void TearDown() override {
    // Checked before pelvar_ is reset, so a file the instance still holds counts as left open.
    EXPECT_EQ(open_file_count(), filesAtStart_) << "a file was left open";
    for (const std::string& broken : sim_.contract_violations()) ADD_FAILURE() << broken;
    pelvar_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const Bytes& bytes) const {
    const std::string where = path(name);
    std::ofstream out(where, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // The stream closes on return, so the bytes are on file before the caller loads them.
    return where;
  }

  std::int32_t init(char* locator = nullptr, std::int32_t rate = 0, std::int32_t channels = 0) {
    // ds_init may cut the locator at its comma, so it gets a writable array, not a literal.
    char empty[] = "";
    return pelvar_->ds_init(window_.address(), rate, channels, locator ? locator : empty);
  }

  platform::IDirectSoundBuffer* buffer(int slot) const {
    // There is no range check: slot must lie in 0..255.
    const auto index = static_cast<std::size_t>(slot);
    return state().slotInUse[index] ? state().slotBuffer[index] : nullptr;
  }
  bool in_use(int slot) const { return state().slotInUse[static_cast<std::size_t>(slot)] != 0; }
  sim::SoundBufferView view(int slot) const {
    auto seen = sim_.view(buffer(slot));
    EXPECT_TRUE(seen.has_value()) << "slot " << slot << " holds no buffer of the device";
    // The blank view lets the test go on after the failure has been recorded.
    return seen.value_or(sim::SoundBufferView{});
  }
  unsigned calls(sim::Call call) { return sim_.faults().calls(call); }
  const SoundState& state() const { return pelvar_->state(); }

  // Declared before pelvar_, and so destroyed after the instance that uses its services.
  sim::SimPlatform sim_;
  std::unique_ptr<Pelvar> pelvar_;
  WindowDescriptor window_{0x00C0FFEEu};
  std::filesystem::path dir_;
  std::size_t filesAtStart_ = 0;
};

}  // namespace sound::test
