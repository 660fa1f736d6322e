// The tools' side of choosing where things go, through the built binaries:
// `sonvel ports`, `sonvel devices` and `pelvar devices`, and plughost with
// `--midi jack`, with and without a JACK server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/jack_fixture.hpp"

#if defined(SONVEL_TOOL) && defined(PELVAR_TOOL) && defined(PLUGHOST_TOOL)

namespace {

struct Ran {
  // Stays -1 when the pipe can't be opened, and is -1 too when the shell did not exit normally.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line, keeping what it wrote on stdout and on stderr.
Ran run(const std::string& command) {
  // The pipe carries stdout only, so stderr goes through a file. The process id keeps test
  // processes running side by side from sharing it.
  const std::filesystem::path errPath =
      std::filesystem::temp_directory_path() / ("port_tools_" + std::to_string(getpid()) + ".err");
  Ran ran;
  // The redirection lands at the end of the line, so in a pipeline it covers the last command
  // alone; the exit code is that command's too.
  FILE* pipe = popen((command + " 2>" + errPath.string()).c_str(), "r");
  if (pipe == nullptr) return ran;
  char chunk[512];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) ran.out.append(chunk, got);
  // pclose waits for the shell to end, so the error file is complete when it is read.
  const int status = pclose(pipe);
  ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::ostringstream text;
  text << err.rdbuf();
  ran.err = text.str();
  std::filesystem::remove(errPath);
  return ran;
}

bool has_sequencer() { return std::filesystem::exists("/dev/snd/seq"); }

const std::string kNoSequencer =
    "seq: unavailable: cannot open the ALSA sequencer 'default' (No such file or directory)\n";

// Init through the plug-in's own export, on the platform plughost sets up.
Ran init_through_plughost(const std::string& environment, const std::string& midi) {
  // The script reaches plughost on stdin. The environment stands after the pipe sign so that it
  // applies to plughost and not to printf. The midi text goes in unquoted, so it must be a single
  // shell word.
  return run("printf 'call _SonvelInit@16\\ncall _SonvelExit@16\\n' | " + environment + " " +
             PLUGHOST_TOOL + " --backend sim --midi " + midi + " --sound null --audio null -");
}

class PortTools : public ports_test::WithJackServer {};

TEST_F(PortTools, SonvelPortsListsTheInputPortsOfJacksClients) {
  const Ran ran = run("JACK_DEFAULT_SERVER=" + server_->name() + " " + SONVEL_TOOL + " ports");
  const std::string table =
      " Address           Client name  Port name\n"
      " jack:recorder:in  recorder     in\n";
  // A sequencer can add rows of its own and so change the column widths, which leaves only the
  // heading and the start of JACK's row to check.
  if (has_sequencer()) {
    EXPECT_EQ(ran.out.rfind(" Address", 0), 0u) << ran.out;
    EXPECT_NE(ran.out.find(" jack:recorder:in  "), std::string::npos) << ran.out;
  } else {
    EXPECT_EQ(ran.out, table + kNoSequencer);
  }
  // One kind that can be listed is enough for 0, even when the sequencer is unavailable; with
  // neither, the code is 1, as the test without a server expects.
  EXPECT_EQ(ran.exitCode, 0);
}

TEST_F(PortTools, PlughostConnectsTheJackPortItIsGiven) {
  const Ran ran = init_through_plughost("JACK_DEFAULT_SERVER=" + server_->name(),
                                        "jack:" + recorder_->port_name());
  EXPECT_EQ(ran.out, "_SonvelInit@16 = -100\n_SonvelExit@16 = 0\n");
  EXPECT_EQ(ran.err,
            "platform: jack: client 'SONVEL', port 'SONVEL:midi_out' connected to 'recorder:in'\n");
  EXPECT_EQ(ran.exitCode, 0);
}

TEST(PortToolsWithoutServer, InitAnswersZeroAndEveryKindSaysWhy) {
  const std::string absent = "JACK_DEFAULT_SERVER=sonvel-absent-" + std::to_string(getpid());
  const std::string noServer =
      "no JACK server named 'sonvel-absent-" + std::to_string(getpid()) + "' is running";
  const Ran init = init_through_plughost(absent, "jack");
  EXPECT_EQ(init.out, "_SonvelInit@16 = 0\n_SonvelExit@16 = -15\n");
  EXPECT_EQ(init.err, "platform: jack: " + noServer + "\n");
  // plughost got through its script, so it exits with 0 although Init failed.
  EXPECT_EQ(init.exitCode, 0);

  // The skip comes after the Init checks, so those run with or without a sequencer.
  if (has_sequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  const Ran ports = run(absent + " " + SONVEL_TOOL + " ports");
  EXPECT_EQ(ports.out, "jack: unavailable: " + noServer + "\n" + kNoSequencer);
  EXPECT_EQ(ports.exitCode, 1);
}

TEST(PortToolsWithoutServer, BothToolsListTheAudioDevicesOfSdlsDriver) {
  for (const char* tool : {SONVEL_TOOL, PELVAR_TOOL}) {
    SCOPED_TRACE(tool);
    // The dummy driver makes the list independent of the machine's sound hardware.
    const Ran ran = run(std::string("SDL_AUDIODRIVER=dummy ") + tool + " devices");
    EXPECT_EQ(ran.out, "SDL audio driver: dummy\n  System audio output device\n");
    EXPECT_EQ(ran.exitCode, 0);
  }
}

}  // namespace

#endif
