// What the tools and the host hold, and the work they do, stays bounded by
// their input, however many calls or how much virtual time a run has.

#include <string>

#include "tests/tools/fixtures.hpp"
#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class BoundedUse : public ToolTest {};

TEST_F(BoundedUse, PlughostKeepsATextCopyOnlyForItsCall) {
  if (under_sanitizer()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  // One text of 1 MiB used by 2000 calls: 2 GiB if every copy were kept.
  std::string script = "text big \"" + std::string(1u << 20, 'x') + "\"\n";
  for (int call = 0; call < 2000; ++call) script += "call _timer@16 $big\n";
  write_text("many.script", script);
  const Outcome done = tool({PLUGHOST_TOOL, "--backend", "sim", "--midi", "null", "--sound", "sim",
                             "--audio", "null", "many.script"},
                            {}, RunLimits{60, 512ull << 20, {}});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "");
  EXPECT_NE(done.out.find("_timer@16 $big = "), std::string::npos);
}

TEST_F(BoundedUse, ASimulatedWaitWithNoAudioOutputRendersNothing) {
  // Music and a looping sound, and then the longest wait a script can write:
  // about 25 days of virtual time, which took hours when the synth and the
  // mixer rendered every frame of it into nothing.
  write("two.mid", two_note_song());
  write("tiny.wav", tiny_wave());
  write_text("long.script",
             "window main 7\n"
             "var state\n"
             "call _SonvelInit@16\n"
             "call _SonvelLoad@16 0 \"two.mid\" 1 0\n"
             "expect 0\n"
             "call _ds_init@16 @main 44100 2 0\n"
             "call _ds_load@16 0 \"tiny.wav\" 1\n"
             "call _ds_loop@16 1 0\n"
             "call _SonvelPlay@16 1 0 10\n"
             "wait 2147483647\n"
             "call _SonvelIsPlaying@16 @state\n"
             "expect state 0\n"
             "call _ds_stat@16 1\n"
             "expect -5\n");
  const Outcome done = tool({PLUGHOST_TOOL, "--backend", "sim", "--audio", "null", "long.script"},
                            {}, RunLimits{60, 0, {}});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_NE(done.out.find("_ds_stat@16 1 = -5\n"), std::string::npos) << done.out;
}

}  // namespace
}  // namespace tools_test
