#pragma once
// A fresh directory per test, made the working directory so that archive and
// file names stay short and relative; both are undone afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_process.hpp"

namespace archive_test {

using Bytes = std::vector<unsigned char>;

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = test_process::fresh_directory("archive_tests_");
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  static void write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  static Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline void put_i32le(Bytes& bytes, std::size_t at, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

// The number of open descriptors of this process.
inline int open_descriptors() { return static_cast<int>(test_process::open_descriptors()); }

}  // namespace archive_test
