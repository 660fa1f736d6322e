#pragma once
// Runs one of the built tools as a user would, in a folder of its own, and
// keeps what it printed and how it ended.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tools_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kSignalled = 1000;

struct Outcome {
  // The exit code, or kSignalled + the signal that ended it: a tool that
  // exits 130 after Ctrl-C is told from one that Ctrl-C killed.
  int status = -1;
  std::string out;
  std::string err;
};

struct RunLimits {
  // The tool is killed after this long, so a tool that hangs fails its test
  // instead of the suite.
  unsigned seconds = 60;
  // Heap and mappings; 0 for none. Never set under a sanitizer, whose shadow
  // memory needs far more address space.
  std::uint64_t addressSpaceBytes = 0;
  // Ctrl-C as a user gives it: SIGINT once standard output holds this text.
  std::string interruptAfter;
  // `signal` once this holds, asked every 10 ms and whenever output came.
  std::function<bool(const Outcome& sofar)> signalWhen = {};
  int signal = SIGINT;
  // The reader of standard output goes away after this many bytes (0: never).
  std::size_t closeOutAfterBytes = 0;
  // Standard output into this file of the folder instead of a pipe.
  std::string outFile = {};
  // The largest file the tool may write (0: no limit); past it a write fails
  // with EFBIG, as on a full disk, instead of raising SIGXFSZ.
  std::uint64_t fileSizeBytes = 0;
};

// argv[0] is the tool's path. stdinText is the tool's standard input (empty:
// an empty input).
Outcome run_tool(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                 const std::string& stdinText = {}, RunLimits limits = {});

// True when this build runs under a sanitizer (memory limits do not apply).
bool under_sanitizer();

// A fresh folder per test, removed afterwards; files written into it.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const Bytes& bytes) const;
  std::string write_text(const std::string& name, const std::string& text) const;
  Outcome tool(std::vector<std::string> argv, const std::string& stdinText = {},
               RunLimits limits = {}) const {
    return run_tool(argv, dir_, stdinText, limits);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

  std::filesystem::path dir_;
};

}  // namespace tools_test
