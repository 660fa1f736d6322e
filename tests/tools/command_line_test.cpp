/*
 * Runs small command lines through CommandLine and checks the values stored, the exit code and the
 * exact text printed. Most tests go through parse(), which declares one fixed set of options and
 * operands, sends both output streams to temporary files and returns everything in a Parsed. The
 * number test also calls parse_whole and parse_decimal directly, then shows that the options
 * follow the same rule.
 */
#include "tools/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/numbers.hpp"

namespace tools {
namespace {

// What one parse of a small command gives.
struct Parsed {
  // Empty when the command should go on and do its work; otherwise the code to exit with, which
  // for help and version means success.
  std::optional<int> exit;
  std::string out;
  std::string err;
  std::string file, target, font;
  // Optional, so that an option not given differs from one given as 0.
  std::optional<long long> rate;
  std::optional<double> seconds;
  bool loop = false;
  bool quiet = false;
};

// Closes the file as well as reading it, so it can be called only once for each stream. The rewind
// is needed because the position is at the end after writing.
std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  // The character stays an int until it has been compared with EOF; as a char, the byte 0xFF could
  // be taken for the end.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// Takes the arguments by value because argv needs writable strings that stay in place during the
// parse.
Parsed parse(std::vector<std::string> args) {
  Parsed parsed;
  CommandLine line("tool", "render", "[options] FILE [OUT]", "Renders FILE.");
  // Each option gets the address of a field in parsed, which the parse fills. A short name of 0
  // means the option has only its long spelling.
  line.integer('r', "rate", "HZ", "samples per second", 8000, 192000, &parsed.rate)
      .decimal(0, "seconds", "S", "the longest time, in seconds", 0, 3600, &parsed.seconds)
      .flag('l', "loop", "play in a loop", &parsed.loop)
      .path(0, "soundfont", "PATH", "the sound font", &parsed.font)
      .operand("FILE", &parsed.file)
      .optional_operand("OUT", &parsed.target);
  // Set before the parse so that its messages land in files; a tmpfile is deleted when contents()
  // closes it.
  line.out = std::tmpfile();
  line.err = std::tmpfile();
  // The command name takes the place of argv[0]. It goes in before the pointers are taken, as an
  // insert can move the strings and leave old pointers dangling.
  args.insert(args.begin(), "render");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // The closing null follows the C convention for argv and is not part of the count, which comes
  // from args.
  argv.push_back(nullptr);
  parsed.exit = line.parse(static_cast<int>(args.size()), argv.data());
  parsed.quiet = line.quiet();
  parsed.out = contents(line.out);
  parsed.err = contents(line.err);
  return parsed;
}

TEST(CommandLine, EveryWayOfGivingAnOptionIsTheSame) {
  // In "-lr22050" the flag l takes no value, so r follows in the same group and takes the rest,
  // 22050. In "-lr" nothing is left, so r takes the next argument.
  const std::vector<std::vector<std::string>> spellings = {
      {"--rate=22050", "song.mid", "-l", "--seconds", "2.5"},
      {"song.mid", "--rate", "22050", "--loop", "--seconds=2.5"},
      {"-r", "22050", "-l", "song.mid", "--seconds=2.5"},
      {"-lr22050", "--seconds=2.5", "--", "song.mid"},
      {"-lr", "22050", "--seconds=+2.5", "song.mid"},
  };
  for (const auto& args : spellings) {
    const Parsed parsed = parse(args);
    // Tests that there is no exit code at all: an optional holding 0 would also count as true and
    // fail here.
    EXPECT_FALSE(parsed.exit) << args[0] << ": " << parsed.err;
    EXPECT_EQ(parsed.file, "song.mid") << args[0];
    EXPECT_EQ(parsed.rate, 22050) << args[0];
    EXPECT_EQ(parsed.seconds, 2.5) << args[0];
    EXPECT_TRUE(parsed.loop) << args[0];
    EXPECT_EQ(parsed.err, "") << args[0];
  }
  // "-" is an operand, and "--" lets one begin with a dash.
  EXPECT_EQ(parse({"song.mid", "-"}).target, "-");
  EXPECT_EQ(parse({"--", "-song.mid"}).file, "-song.mid");
  // parse() declares no quiet option, so CommandLine brings -q itself.
  EXPECT_TRUE(parse({"-q", "song.mid"}).quiet);
}

TEST(CommandLine, UsageErrorsHaveOneShapeOnStderrAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Messages name the option as it was typed but without its value: "--speed=3" gives '--speed',
  // and "-lx" gives only '-x', since l is known.
  const Case cases[] = {
      {{}, "missing FILE"},
      {{"a", "b", "c"}, "unexpected argument 'c'"},
      {{"a", "--speed=3"}, "unknown option '--speed'"},
      {{"a", "-x"}, "unknown option '-x'"},
      {{"a", "-lx"}, "unknown option '-x'"},
      {{"a", "--rate"}, "--rate needs a value (HZ)"},
      {{"a", "-r"}, "-r needs a value (HZ)"},
      {{"a", "--rate=fast"}, "--rate takes a whole number from 8000 to 192000, not 'fast'"},
      {{"a", "--rate", "200000"}, "--rate takes a whole number from 8000 to 192000, not '200000'"},
      {{"a", "--rate=22050.5"}, "--rate takes a whole number from 8000 to 192000, not '22050.5'"},
      {{"a", "--seconds=-1"}, "--seconds takes a number from 0 to 3600, not '-1'"},
      {{"a", "--seconds=1e3"}, "--seconds takes a number from 0 to 3600, not '1e3'"},
      {{"a", "--seconds=nan"}, "--seconds takes a number from 0 to 3600, not 'nan'"},
      {{"a", "--loop=yes"}, "--loop takes no value"},
      {{"a", "--quiet=1"}, "--quiet takes no value"},
      // A long option is its whole name: a prefix is no abbreviation of it.
      {{"a", "--lo"}, "unknown option '--lo'"},
      {{"a", "--ra=22050"}, "unknown option '--ra'"},
      {{"a", "--so=1"}, "unknown option '--so'"},
      {{"a", "--he"}, "unknown option '--he'"},
      // A path is never empty: an unset variable is not the current folder.
      {{"a", "--soundfont="}, "--soundfont needs a value (PATH), not an empty one"},
      {{"a", "--soundfont", ""}, "--soundfont needs a value (PATH), not an empty one"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.args);
    EXPECT_EQ(parsed.exit, kExitUsage) << c.message;
    // Compares the whole text, so a second message or a usage listing after the first would fail.
    EXPECT_EQ(parsed.err, std::string("tool: render: ") + c.message + "\n");
    EXPECT_EQ(parsed.out, "") << c.message;
  }
}

// Whole numbers and decimals follow the one rule: a sign, digits, and for a
// decimal one point; what the C library would read beyond that is refused.
TEST(CommandLine, NumbersAreASignDigitsAndOnePoint) {
  struct Case {
    const char* text;
    std::optional<long long> whole;
    std::optional<double> decimal;
  };
  // "3." and ".5" are decimals because one side of the point has digits, while "." has none.
  // Twenty nines exceed a long long, whose limit is about 9.2e18, so the whole number is refused,
  // but a double can hold the value approximately.
  const Case cases[] = {
      {"5", 5, 5.0},
      {"-3", -3, -3.0},
      {"+7", 7, 7.0},
      {"0", 0, 0.0},
      {"2.5", std::nullopt, 2.5},
      {".5", std::nullopt, 0.5},
      {"-.25", std::nullopt, -0.25},
      {"3.", std::nullopt, 3.0},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"\t1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, 99999999999999999999.0},
  };
  for (const Case& c : cases) {
    // Two optionals are equal when both are empty or both hold the same value, so a refused text
    // must give nullopt rather than 0.
    EXPECT_EQ(parse_whole(c.text), c.whole) << "'" << c.text << "'";
    EXPECT_EQ(parse_decimal(c.text), c.decimal) << "'" << c.text << "'";
  }
  // The same rule on every option: a space is no more a whole number than a decimal.
  EXPECT_EQ(parse({"a", "--rate= 22050"}).err,
            "tool: render: --rate takes a whole number from 8000 to 192000, not ' 22050'\n");
  EXPECT_EQ(parse({"a", "--seconds= 1"}).err,
            "tool: render: --seconds takes a number from 0 to 3600, not ' 1'\n");
}

TEST(CommandLine, HelpAndVersionGoToStdoutAndExitZero) {
  for (const char* asked : {"--help", "-h"}) {
    // The rate of 1 is below the limit of 8000, yet no error appears: help asked for earlier on
    // the line wins.
    const Parsed help = parse({"song.mid", asked, "--rate=1"});
    EXPECT_EQ(help.exit, kExitSuccess);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: tool render [options] FILE [OUT]\n\nRenders FILE.\n", 0), 0u)
        << help.out;
    // The short name fills the first six columns, left blank for --seconds below, and the help
    // text starts after column 26 in both lines.
    EXPECT_NE(help.out.find("  -r, --rate=HZ           samples per second\n"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("      --seconds=S         the longest time, in seconds\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("  -q, --quiet "), std::string::npos);
  }
  // No FILE is given, so version must be answered before missing operands are reported.
  const Parsed version = parse({"--version"});
  EXPECT_EQ(version.exit, kExitSuccess);
  EXPECT_EQ(version.out, std::string("tool ") + tools_version() + "\n");
}

}  // namespace
}  // namespace tools
