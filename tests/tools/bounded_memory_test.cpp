// What the tools and the host hold stays bounded by their input, however many
// calls or how much virtual time a run has.

#include <string>

#include "tests/tools/tool_run.hpp"

namespace tools_test {
namespace {

class BoundedMemory : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (under_sanitizer()) GTEST_SKIP() << "no address-space limit under a sanitizer";
  }
};

TEST_F(BoundedMemory, PlughostKeepsATextCopyOnlyForItsCall) {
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

}  // namespace
}  // namespace tools_test
