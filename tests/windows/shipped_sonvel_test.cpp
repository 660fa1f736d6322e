// SONVEL.dll as users get it, with plughost.exe, on a working MIDI device: the
// tests' own winmm.dll (midi_device/), which answers by the system's rules,
// records every call with its millisecond and hands the timer to Wine's own.
// Each case runs a host script there and makes the same calls on the
// simulated clock with the plug-in's own player; the device's record must be
// that run's `sonvel log` lines, one for one and in order, none more than
// 1 ms early. How late they came is printed, never judged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo/midi_file_writer.hpp"
#include "midi_device_run.hpp"
#include "platform/midi_log.hpp"
#include "sonvel/sim_sonvel.hpp"
#include "wine_process.hpp"

namespace {

// One statement of a case: an export with its integer arguments and the
// result it must give, or a wait. Load takes the song's path as its text.
struct Step {
  Step(std::string name, std::vector<std::int32_t> arguments = {}, std::int32_t expected = 0,
       std::string songPath = {})
      : call(std::move(name)),
        args(std::move(arguments)),
        result(expected),
        song(std::move(songPath)) {}

  std::string call;
  std::vector<std::int32_t> args;
  std::int32_t result;
  std::string song;
};

Step wait(std::int32_t ms) { return {"wait", {ms}}; }
Step init() { return {"_SonvelInit@16", {}, -100}; }
Step load(const std::string& song) { return {"_SonvelLoad@16", {1}, 0, song}; }
Step play(std::int32_t loop) { return {"_SonvelPlay@16", {1, loop, 1}}; }
Step call(const char* name, std::int32_t argument = 0) { return {name, {argument}}; }

// In a script's text a backslash starts an escape; Windows takes '/' as well.
std::string song_path(const std::string& unixPath) { return "Z:" + unixPath; }

std::string script_of(const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps) {
    if (step.call == "wait") {
      text += "wait " + std::to_string(step.args[0]) + "\n";
      continue;
    }
    text += "call " + step.call;
    if (!step.song.empty()) {
      text += " 0 \"" + step.song + "\" " + std::to_string(step.args[0]) + " \"\"";
    } else {
      for (std::int32_t argument : step.args) text += " " + std::to_string(argument);
    }
    text += "\nexpect " + std::to_string(step.result) + "\n";
  }
  return text;
}

struct Line {
  double ms;
  std::string call;
};

// The simulated run: the calls as the script makes them, every wait as
// virtual time, and each call of the device as `sonvel log` shows it (the
// calls it does not show by their names).
std::vector<Line> simulated(const std::vector<Step>& steps) {
  sonvel_tool::SimSonvel run;
  midi::Sonvel& sonvel = run.sonvel;
  for (const Step& step : steps) {
    if (step.call == "wait") {
      run.sim.advance(static_cast<std::uint64_t>(step.args[0]));
      continue;
    }
    std::int32_t got = 0;
    const std::int32_t argument = step.args.empty() ? 0 : step.args[0];
    if (step.call == "_SonvelInit@16") {
      got = sonvel.init();
    } else if (step.call == "_SonvelLoad@16") {
      char locator[1] = {};
      got = sonvel.load(step.song.c_str(), argument, locator);
    } else if (step.call == "_SonvelPlay@16") {
      got = sonvel.play(step.args[0], step.args[1], step.args[2]);
    } else if (step.call == "_SonvelPause@16") {
      got = sonvel.pause(argument);
    } else if (step.call == "_SonvelStop@16") {
      got = sonvel.stop(argument);
    } else if (step.call == "_SonvelVolume@16") {
      got = sonvel.volume(argument);
    } else if (step.call == "_SonvelPan@16") {
      got = sonvel.pan(argument);
    } else if (step.call == "_SonvelTempo@16") {
      got = sonvel.tempo(argument);
    } else if (step.call == "_SonvelExit@16") {
      got = sonvel.exit();
    } else {
      ADD_FAILURE() << "no such step: " << step.call;
    }
    EXPECT_EQ(got, step.result) << "simulated " << step.call;
  }
  using Kind = platform::sim::MidiRecord::Kind;
  std::vector<Line> lines;
  for (const auto& record : run.sim.midi_log()) {
    const double ms = static_cast<double>(record.timeMs);
    std::string logged;
    switch (record.kind) {
      case Kind::Reset:
        logged = platform::midi_log_reset(record.timeMs);
        break;
      case Kind::Short:
        logged = platform::midi_log_short(record.timeMs, record.message);
        break;
      case Kind::Long:
        logged = platform::midi_log_sysex(record.timeMs, record.bytes.data(), record.bytes.size());
        break;
      case Kind::Open:
        lines.push_back({ms, "open"});
        continue;
      case Kind::Close:
        lines.push_back({ms, "close"});
        continue;
      case Kind::Prepare:
        lines.push_back({ms, "prepare"});
        continue;
      case Kind::Unprepare:
        lines.push_back({ms, "unprepare"});
        continue;
    }
    // The log's own line, "<ms> <call>".
    lines.push_back({ms, logged.substr(logged.find(' ') + 1)});
  }
  return lines;
}

bool is_message(const std::string& call) {
  return call.rfind("reset", 0) == 0 || call.rfind("short", 0) == 0 || call.rfind("sysex", 0) == 0;
}

std::string text_of(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) text += std::to_string(line.ms) + " " + line.call + "\n";
  return text;
}

std::string scratch(const std::string& name) { return std::string(E2E_SCRATCH_DIR) + "/" + name; }

// Runs the case through plughost.exe on the device and holds its record to
// the simulated run's. Gives the simulated run's lines.
std::vector<Line> expect_device_plays(const std::string& name, const std::vector<Step>& steps) {
  const std::vector<Line> expected = simulated(steps);
  const std::string script = scratch(name + ".script");
  const std::string record = scratch(name + ".record");
  wine_test::write_file(script, script_of(steps));
  const wine_test::Finished host =
      wine_test::run_on_device({"plughost.exe", wine_test::windows_path(script)}, record);
  EXPECT_EQ(host.exitCode, 0) << host.output;

  std::vector<Line> got;
  for (const wine_test::RecordLine& line : wine_test::read_record(record)) {
    EXPECT_EQ(line.call.find(" -> "), std::string::npos) << "the device refused " << line.call;
    if (line.call.rfind("open", 0) == 0) {
      EXPECT_EQ(line.call, "open mapper 5963");
    }
    if (line.call.rfind("prepare", 0) == 0) {
      EXPECT_EQ(line.call, "prepare 64512");
    }
    got.push_back(
        {line.ms, is_message(line.call) ? line.call : line.call.substr(0, line.call.find(' '))});
  }
  EXPECT_EQ(got.size(), expected.size()) << "recorded:\n"
                                         << text_of(got) << "simulated:\n"
                                         << text_of(expected);
  if (got.empty() || expected.empty()) return expected;
  const double gotOrigin = got[0].ms;
  const double expectedOrigin = expected[0].ms;
  double latest = 0;
  for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    SCOPED_TRACE(name + ", call " + std::to_string(i) + ": " + expected[i].call);
    EXPECT_EQ(got[i].call, expected[i].call);
    // The timer counts whole milliseconds, and so does the record.
    const double late = (got[i].ms - gotOrigin) - (expected[i].ms - expectedOrigin);
    EXPECT_GE(late, -1.0);
    latest = std::max(latest, late);
  }
  std::printf("%s: %zu calls, the latest %.0f ms after its simulated time\n", name.c_str(),
              got.size(), latest);
  return expected;
}

// `sonvel log`'s lines of a simulated run, without the closing "end" line.
std::string log_lines_of(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) {
    if (is_message(line.call)) {
      text += std::to_string(static_cast<long long>(line.ms)) + " " + line.call + "\n";
    }
  }
  return text;
}

std::string sonvel_log(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {wine_test::windows_path(SONVEL_TOOL), "log"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const wine_test::Finished log = wine_test::run(command);
  EXPECT_EQ(log.exitCode, 0) << log.output;
  return log.output.substr(0, log.output.rfind("end "));
}

// Notes of a quarter of a second each, a program, a channel volume and a pan,
// and a tempo change: every record lies on a step of 250 ms (300 ms after the
// change), so that a control call between two steps finds the clock idle.
const std::string& stepped_song() {
  static const std::string path = [] {
    demo::MidiTrack track;
    track.tempo(0, 500000);
    track.program(0, 0, 0);
    for (std::uint8_t i = 0; i < 8; ++i) {
      track.note(240u * i, 240, 0, static_cast<std::uint8_t>(60 + i), 100);
    }
    track.controller(480, 0, 7, 90);
    track.controller(960, 0, 10, 30);
    track.tempo(1440, 600000);
    const std::vector<std::uint8_t> file = demo::write_midi_file({track}, 480, false);
    const std::string written = scratch("stepped.mid");
    wine_test::write_file(written, std::string(file.begin(), file.end()));
    return written;
  }();
  return path;
}

TEST(ShippedSonvelOnADevice, PlaysEachFixtureAsSonvelLogPrintsIt) {
  struct Fixture {
    const char* name;
    std::string path;
    std::int32_t lengthMs;
  };
  for (const Fixture& song :
       {Fixture{"log_tiny", LOG_SONG, 600}, Fixture{"dump_example", DUMP_SONG, 600},
        Fixture{"stepped", stepped_song(), 2200}}) {
    SCOPED_TRACE(song.name);
    const std::vector<Line> expected = expect_device_plays(
        std::string("plain_") + song.name, {init(), load(song_path(song.path)), play(0),
                                            wait(song.lengthMs + 300), call("_SonvelExit@16")});
    EXPECT_EQ(log_lines_of(expected), sonvel_log({song_path(song.path)}))
        << "the simulated run is sonvel log's";
  }
}

TEST(ShippedSonvelOnADevice, LoopsAsSonvelLogPrintsIt) {
  // Play's reset takes 125 ms: the Stop comes 2 s after Init, between two
  // records, as `sonvel log --seconds 2` stops.
  const std::vector<Line> expected =
      expect_device_plays("loop", {init(), load(song_path(LOG_SONG)), play(1), wait(1875),
                                   call("_SonvelStop@16"), call("_SonvelExit@16")});
  EXPECT_EQ(log_lines_of(expected), sonvel_log({song_path(LOG_SONG), "--loop", "--seconds", "2"}));
}

// Every control call lands between two of the stepped song's records.
TEST(ShippedSonvelOnADevice, ControlCallsMidSongAsOnTheSimulatedClock) {
  const std::string song = song_path(stepped_song());
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"pause_resume",
       {init(), load(song), play(0), wait(375), call("_SonvelPause@16", 1), wait(400),
        call("_SonvelPause@16", -1), wait(2300), call("_SonvelExit@16")}},
      {"stop_reopen",
       {init(), load(song), play(0), wait(375), call("_SonvelStop@16", 1), play(0), wait(2300),
        call("_SonvelExit@16")}},
      {"volume_pan_tempo",
       {init(), load(song), play(0), wait(375), call("_SonvelVolume@16", 64), wait(250),
        call("_SonvelPan@16", -40), wait(250), call("_SonvelTempo@16", 30), wait(2000),
        call("_SonvelExit@16")}},
      {"exit_init",
       {init(), load(song), play(0), wait(375), call("_SonvelExit@16"), init(), load(song), play(0),
        wait(2300), call("_SonvelExit@16")}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    expect_device_plays(each.name, each.steps);
  }
}

// Wine's own winmm has no device here: the mapper refuses to open, Init
// answers 0, and every call answers as for a closed device.
TEST(ShippedSonvelOnWinesMapper, WithoutADeviceEveryCallAnswersAsClosed) {
  const std::string script = scratch("no_device.script");
  wine_test::write_file(script, "var state 2 -1\n" +
                                    script_of({{"_SonvelInit@16", {}, 0},
                                               load(song_path(LOG_SONG)),
                                               {"_SonvelPlay@16", {1, 0, 10}, -15},
                                               {"_SonvelPause@16", {1}, -15},
                                               {"_SonvelStop@16", {1}, -15},
                                               {"_SonvelVolume@16", {100}, -15},
                                               {"_SonvelPan@16", {0}, -15},
                                               {"_SonvelTempo@16", {10}, 0},
                                               {"_SonvelExit@16", {}, -15},
                                               {"_SonvelInit@16", {}, 0}}) +
                                    "call _SonvelIsPlaying@16 @state\nexpect state 0\n");
  const wine_test::Finished run = wine_test::run(
      {wine_test::windows_path(PLUGHOST_EXE), "--sonvel", wine_test::windows_path(SONVEL_DIST),
       "--pelvar", wine_test::windows_path(PELVAR_DIST), wine_test::windows_path(script)});
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A host may free the library while its one-shot is pending; the process must
// run on as if it had not.
TEST(ShippedSonvelUnloads, FreeLibraryMidSongLeavesTheHostRunning) {
  for (const char* when : {"mid_song", "mid_loop", "paused", "after_play"}) {
    SCOPED_TRACE(when);
    const wine_test::Finished probe = wine_test::run_on_device(
        {"unload_probe.exe", wine_test::windows_path(wine_test::device_folder() + "/SONVEL.dll"),
         song_path(stepped_song()), when},
        "");
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_EQ(probe.output.rfind(std::string(when) + ": ran on", 0), 0u) << probe.output;
  }
}

}  // namespace
