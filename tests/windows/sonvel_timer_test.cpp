// SONVEL.dll as users get it, through plughost.exe, on Wine's multimedia
// timer and kernel: with the `log` MIDI sink every message is compared with
// the simulated clock's record of the same song, and with Wine's own MIDI
// mapper, which has no device here, every call answers as for a closed device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "wine_process.hpp"

namespace {

struct Message {
  double ms;
  std::string what;  // "reset", "short 90 3c 40", "long f0 ... f7"
};

// `sonvel log` lines ("135 short 90 3c 40", "50 sysex f0 .. f7") up to its
// closing "end" line.
std::vector<Message> simulated(const std::string& text) {
  std::vector<Message> messages;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "end" || first.empty()) break;
    std::string rest;
    std::getline(words, rest);
    rest = rest.substr(1);
    if (rest.rfind("sysex ", 0) == 0) rest = "long " + rest.substr(6);
    messages.push_back({std::stod(first), rest});
  }
  return messages;
}

// The log sink's lines, which are `sonvel log`'s, among plughost's own.
std::vector<Message> logged(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string sinkLines;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') sinkLines += line + "\n";
  }
  return simulated(sinkLines);
}

std::string script_path(const std::string& name, const std::string& text) {
  const std::string path = std::string(E2E_SCRATCH_DIR) + "/" + name;
  wine_test::write_file(path, text);
  return wine_test::windows_path(path);
}

wine_test::Finished plughost(const std::string& script, const std::string& midi) {
  return wine_test::run({wine_test::windows_path(PLUGHOST_EXE), "--sonvel",
                         wine_test::windows_path(SONVEL_DIST), "--pelvar",
                         wine_test::windows_path(PELVAR_DIST), "--midi", midi, script});
}

// In a script's text a backslash starts an escape; Windows takes '/' as well.
const std::string kSong = "Z:" LOG_SONG;

// A script's start: a variable, the device opened by Init, and the song loaded
// as songs 1 to count.
std::string opened_with_songs(int count) {
  std::string text = "var state 2\ncall _SonvelInit@16\nexpect -100\n";
  for (int number = 1; number <= count; ++number) {
    text += "call _SonvelLoad@16 0 \"" + kSong + "\" " + std::to_string(number) + " \"\"\n";
    text += "expect 0\n";
  }
  return text;
}

TEST(SonvelOnWineTimer, EveryMessageAtItsDueTimeOrAfter) {
  const wine_test::Finished due = wine_test::run(
      {wine_test::windows_path(SONVEL_TOOL), "log", wine_test::windows_path(LOG_SONG)});
  ASSERT_EQ(due.exitCode, 0) << due.output;
  const std::vector<Message> expected = simulated(due.output);
  ASSERT_GT(expected.size(), 30u);

  const std::string waitToTheEnd =
      "wait " + std::to_string(static_cast<int>(expected.back().ms) + 400) + "\n";
  const wine_test::Finished run =
      plughost(script_path("play_through.script", opened_with_songs(1) +
                                                      "call _SonvelPlay@16 1 0 1\n"
                                                      "expect 0\n" +
                                                      waitToTheEnd +
                                                      "call _SonvelIsPlaying@16 @state\n"
                                                      "expect state 0\n"
                                                      "call _SonvelExit@16\n"
                                                      "expect 0\n"),
               "log");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<Message> got = logged(run.output);
  ASSERT_GE(got.size(), expected.size()) << run.output;

  // Times count from the reset that starts the song on both. The real clock
  // is read in microseconds and the timer counts whole milliseconds, so a
  // message may seem up to 1 ms early.
  const double origin = got[0].ms;
  double latest = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i) + ": " + expected[i].what);
    EXPECT_EQ(got[i].what, expected[i].what);
    const double late = got[i].ms - origin - expected[i].ms;
    EXPECT_GE(late, -1.0);
    latest = std::max(latest, late);
  }
  // Measured, not judged: how late Wine's timer let the song run.
  std::printf("BENCH wine_sonvel_late_max_ms %.3f ms\n", latest);
}

TEST(SonvelOnWineTimer, ControlCallsHandOverThroughTheStopHandShake) {
  const wine_test::Finished run = plughost(
      script_path("hand_over.script", opened_with_songs(2) + "call _SonvelPlay@16 1 1 1\n"
                                                             "expect 0\n"
                                                             "wait 300\n"
                                                             "call _SonvelPause@16 1\n"
                                                             "expect 0\n"
                                                             "call _SonvelIsPlaying@16 @state\n"
                                                             "expect state 2\n"
                                                             "wait 100\n"
                                                             "call _SonvelPause@16 -1\n"
                                                             "expect 0\n"
                                                             "call _SonvelIsPlaying@16 @state\n"
                                                             "expect state 1\n"
                                                             "wait 300\n"
                                                             "call _SonvelStop@16 0\n"
                                                             "expect 0\n"
                                                             "call _SonvelIsPlaying@16 @state\n"
                                                             "expect state 0\n"
                                                             "call _SonvelPlay@16 2 1 1\n"
                                                             "expect 0\n"
                                                             "wait 200\n"
                                                             "call _SonvelPlay@16 1 1 1\n"
                                                             "expect 0\n"
                                                             "wait 200\n"
                                                             "call _SonvelIsPlaying@16 @state\n"
                                                             "expect state 1\n"
                                                             "call _SonvelExit@16\n"
                                                             "expect 0\n"
                                                             "call _SonvelIsPlaying@16 @state\n"
                                                             "expect state 0\n"),
      "null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// No MIDI device here: the mapper refuses to open (Wine says 69 or 2), Init
// answers 0, and every call answers as for a closed device.
TEST(SonvelOnWineMidiMapper, WithoutADeviceEveryCallAnswersAsClosed) {
  const wine_test::Finished run = plughost(script_path("no_device.script",
                                                       "var state 2 -1\n"
                                                       "call _SonvelInit@16\n"
                                                       "expect 0\n"
                                                       "call _SonvelLoad@16 0 \"" +
                                                           kSong +
                                                           "\" 1 \"\"\n"
                                                           "expect 0\n"
                                                           "call _SonvelPlay@16 1 0 10\n"
                                                           "expect -15\n"
                                                           "call _SonvelPause@16 1\n"
                                                           "expect -15\n"
                                                           "call _SonvelStop@16 1\n"
                                                           "expect -15\n"
                                                           "call _SonvelVolume@16 100\n"
                                                           "expect -15\n"
                                                           "call _SonvelPan@16 0\n"
                                                           "expect -15\n"
                                                           "call _SonvelTempo@16 10\n"
                                                           "expect 0\n"
                                                           "call _SonvelIsPlaying@16 @state\n"
                                                           "expect state 0\n"
                                                           "call _SonvelExit@16\n"
                                                           "expect -15\n"
                                                           "call _SonvelInit@16\n"
                                                           "expect 0\n"),
                                           "winmm");
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
