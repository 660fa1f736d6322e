/*
 * Runs parsed scripts against fake exports and checks the argument words they receive, the printed
 * output and the errors. The fixture puts the fakes into the export table, replaces waiting with a
 * list of the requested times, and sends output to a temporary file. A test calls run(), which
 * parses and executes a script, then examines the recorded calls or output(). The fakes are plain
 * functions without a context argument, so they record into globals that must be emptied before
 * use.
 */
#include "plughost/script_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace plughost {
namespace {

// What the fake exports saw, one entry per call.
struct Seen {
  std::string name;
  std::intptr_t words[4];
};
std::vector<Seen> g_seen;

// The name is a template argument because an export has no other way to learn which one it stands
// for. The result is the number of calls recorded so far, so successive calls return 1, 2 and so
// on, which makes their order visible in the output.
template <const char* Name>
std::int32_t PLUGIN_CALL record(std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                std::intptr_t d) {
  g_seen.push_back({Name, {a, b, c, d}});
  return static_cast<std::int32_t>(g_seen.size());
}

// Plays the variable descriptor's reader: type code 2 becomes 4, and 1 is
// stored through the value address at byte 16.
std::int32_t PLUGIN_CALL is_playing(std::intptr_t descriptor, std::intptr_t, std::intptr_t,
                                    std::intptr_t) {
  auto* bytes = reinterpret_cast<unsigned char*>(descriptor);
  std::uint16_t code = 0;
  std::memcpy(&code, bytes, sizeof code);
  if (code == 2) {
    code = 4;
    std::memcpy(bytes, &code, sizeof code);
  }
  // The value's address is itself stored in the record, so it is copied out first and then written
  // through. This happens for any type code, not just 2 and 4.
  std::int32_t* value = nullptr;
  std::memcpy(&value, bytes + 16, sizeof value);
  *value = 1;
  return 0;
}

// Plays the archive reader: cuts the text at its first comma.
std::int32_t PLUGIN_CALL cut_at_comma(std::intptr_t a, std::intptr_t text, std::intptr_t c,
                                      std::intptr_t d) {
  // Records the call before cutting, and returns 0 whether or not there was a comma.
  g_seen.push_back({"load", {a, text, c, d}});
  char* comma = std::strchr(reinterpret_cast<char*>(text), ',');
  if (comma != nullptr) {
    *comma = '\0';
  }
  return 0;
}

// Plays the window descriptor's reader: answers the handle at byte 52.
std::int32_t PLUGIN_CALL window_handle(std::intptr_t descriptor, std::intptr_t, std::intptr_t,
                                       std::intptr_t) {
  std::int32_t handle = 0;
  std::memcpy(&handle, reinterpret_cast<unsigned char*>(descriptor) + 52, sizeof handle);
  return handle;
}

// Keeps the text it was given and cuts it at its first comma, as the archive
// reader does with a locator.
std::vector<std::string> g_given;

std::int32_t PLUGIN_CALL keep_and_cut(std::intptr_t text, std::intptr_t, std::intptr_t,
                                      std::intptr_t) {
  char* address = reinterpret_cast<char*>(text);
  // The string is copied before the cut, so the list shows the text as it arrived.
  g_given.emplace_back(address);
  if (char* comma = std::strchr(address, ','); comma != nullptr) *comma = '\0';
  return static_cast<std::int32_t>(g_given.size());
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kTimer[] = "_timer@16";
constexpr char kPlay[] = "_ds_play@16";

// The name must be in the export table, as the lookup result is dereferenced unchecked.
std::size_t index_of(std::string_view name) { return *find_export(name); }

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is global and would otherwise carry calls over from an earlier test.
    g_seen.clear();
    // Exports not assigned here stay unset, which the last test relies on for _ds_bye@16.
    setup_.exports[index_of("_timer@16")] = record<kTimer>;
    setup_.exports[index_of("_ds_play@16")] = record<kPlay>;
    setup_.exports[index_of("_SonvelIsPlaying@16")] = is_playing;
    setup_.exports[index_of("_SonvelLoad@16")] = cut_at_comma;
    setup_.exports[index_of("_ds_init@16")] = window_handle;
    setup_.wait = [this](std::uint32_t ms) { waits_.push_back(ms); };
    out_ = std::tmpfile();
    setup_.out = out_;
  }
  void TearDown() override { std::fclose(out_); }

  std::optional<RunError> run(const char* source) {
    ParsedScript script = parse_script(source);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_FALSE(script.error) << script.error->message;
    return run_script(script.statements, setup_);
  }

  // Reads from the start of the file, so it returns everything printed since SetUp, not just the
  // output of the latest run.
  std::string output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) {
      text.append(buffer, n);
    }
    return text;
  }

  RunSetup setup_;
  std::vector<std::uint32_t> waits_;
  std::FILE* out_ = nullptr;
};

TEST_F(ScriptRunnerTest, PassesIntegersAsOneWordAndMissingArgumentsAsZero) {
  ASSERT_FALSE(
      run("call _timer@16 -1 0xFFFFFFFF 2147483647\n"
          "call _ds_play@16\n"));
  ASSERT_EQ(g_seen.size(), 2u);
  // -1 and 0xFFFFFFFF reach the export as the same word: the low 32 bits are sign-extended. The
  // printed line still shows 4294967295, the number as parsed.
  EXPECT_EQ(g_seen[0].words[0], -1);
  EXPECT_EQ(g_seen[0].words[1], -1);
  EXPECT_EQ(g_seen[0].words[2], 2147483647);
  EXPECT_EQ(g_seen[0].words[3], 0);
  for (std::intptr_t word : g_seen[1].words) {
    EXPECT_EQ(word, 0);
  }
  EXPECT_EQ(output(),
            "_timer@16 -1 4294967295 2147483647 = 1\n"
            "_ds_play@16 = 2\n");
}

TEST_F(ScriptRunnerTest, EveryTextArgumentIsAWritableCopyOfItsOwnForItsCall) {
  setup_.exports[index_of("_ds_stop@16")] = keep_and_cut;
  g_given.clear();
  ASSERT_FALSE(
      run("text locator \"demo.bin,512\"\n"
          "call _ds_stop@16 \"a,b\"\n"
          "call _ds_stop@16 \"a,b\"\n"
          "call _SonvelLoad@16 0 $locator\n"
          "call _ds_stop@16 $locator\n"
          "call _ds_stop@16 $locator\n"
          "print locator\n"));
  // What one call cut is never what the next one gets.
  EXPECT_EQ(g_given, (std::vector<std::string>{"a,b", "a,b", "demo.bin,512", "demo.bin,512"}));
  // Text variables are echoed by name, not by content. The results 1 to 4 count the calls of
  // keep_and_cut alone; the load in between answers 0.
  EXPECT_EQ(output(),
            "_ds_stop@16 \"a,b\" = 1\n"
            "_ds_stop@16 \"a,b\" = 2\n"
            "_SonvelLoad@16 0 $locator = 0\n"
            "_ds_stop@16 $locator = 3\n"
            "_ds_stop@16 $locator = 4\n"
            "locator: \"demo.bin,512\"\n");
}

TEST_F(ScriptRunnerTest, OverridesReplaceTheScriptsTextAndMustNameOne) {
  setup_.textOverrides["locator"] = "other.bin,7";
  ASSERT_FALSE(run("text locator \"demo.bin,512\"\nprint locator\n"));
  EXPECT_EQ(output(), "locator: \"other.bin,7\"\n");

  setup_.textOverrides["missing"] = "x";
  auto error = run("text locator \"demo.bin,512\"\n");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 0);
  EXPECT_EQ(error->message, "--set missing: the script declares no text 'missing'");
}

TEST_F(ScriptRunnerTest, DescriptorsHoldTheFieldsTheExportsRead) {
  // Type code 2 turns into 4 while 9 is left alone, yet both variables receive the value 1. The
  // handle 0x1234 is 4660, which the fake reads back from byte 52.
  ASSERT_FALSE(
      run("var v 2 -7\n"
          "var other 9 -7\n"
          "window w 0x1234\n"
          "print v\n"
          "call _SonvelIsPlaying@16 @v\n"
          "call _SonvelIsPlaying@16 @other\n"
          "print v\n"
          "print other\n"
          "expect v 1\n"
          "call _ds_init@16 @w\n"
          "expect 4660\n"
          "print w\n"));
  EXPECT_EQ(output(),
            "v: type 2, value -7\n"
            "_SonvelIsPlaying@16 @v = 0\n"
            "_SonvelIsPlaying@16 @other = 0\n"
            "v: type 4, value 1\n"
            "other: type 9, value 1\n"
            "_ds_init@16 @w = 4660\n"
            "w: window handle 4660\n");
}

TEST_F(ScriptRunnerTest, FailedExpectationStopsAtItsLine) {
  auto error =
      run("call _timer@16\n"
          "expect 1\n"
          "call _timer@16\n"
          "expect -100\n"
          "call _timer@16\n");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 4);
  EXPECT_EQ(error->message, "expected result -100, got 2");
  EXPECT_EQ(g_seen.size(), 2u) << "nothing after the failure runs";

  error = run("var v\nexpect v 3\n");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 2);
  EXPECT_EQ(error->message, "expected v to be 3, got 0");
}

TEST_F(ScriptRunnerTest, WaitsGoToTheWaiterAndEchoesArePrinted) {
  // A wait of 0 is still handed to the waiter.
  ASSERT_FALSE(run("wait 500\necho \"half a second later\"\nwait 0\n"));
  EXPECT_EQ(waits_, (std::vector<std::uint32_t>{500, 0}));
  EXPECT_EQ(output(), "half a second later\n");
}

TEST_F(ScriptRunnerTest, AnExportNotLoadedIsAnErrorOfItsLine) {
  auto error = run("call _timer@16\ncall _ds_bye@16\n");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line, 2);
  EXPECT_EQ(error->message, "export '_ds_bye@16' is not loaded");
}

}  // namespace
}  // namespace plughost
