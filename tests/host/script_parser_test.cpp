/*
 * Feeds small scripts to parse_script and compares the statements it returns, or the line and
 * exact wording of its error, without running any export. The export table is tested first,
 * because call lines are resolved against it. Scripts that parse are checked field by field, while
 * refused ones must also come back with no statements. The error texts are compared whole, so
 * rewording a message in the parser means changing the tables here too.
 */
#include "plughost/script_parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "plughost/export_names.hpp"

namespace plughost {
namespace {

// A DLL carries the names themselves; an ELF symbol spells every '@' "_at_".
TEST(ExportNames, SymbolOfEachName) {
#if defined(_WIN32)
  // Picks the column to compare with: on Windows the symbol must equal the name, elsewhere the
  // spelled-out form. The last case has two '@', so replacing just the first would fail.
  const bool spelled = false;
#else
  const bool spelled = true;
#endif
  const struct {
    const char* name;
    const char* elfSymbol;
  } cases[] = {
      {"_SonvelInit@16", "_SonvelInit_at_16"},
      {"_ds_getf@16", "_ds_getf_at_16"},
      {"_timer@16", "_timer_at_16"},
      {"a@b@c", "a_at_b_at_c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_symbol(c.name), spelled ? c.elfSymbol : c.name);
  }
}

// Pins the size of the table and the lookup by name, so adding or removing an export needs new
// counts here.
TEST(ExportNames, TableHoldsTenSonvelAndSixteenPelvarExports) {
  int sonvel = 0, pelvar = 0;
  for (const ExportName& name : kExports) {
    (name.plugin == Plugin::Sonvel ? sonvel : pelvar)++;
    // The lookup must lead back to the entry's own index, found by pointer distance from the start
    // of the table. A name listed twice would fail for one of its two entries.
    EXPECT_EQ(find_export(name.name), static_cast<std::size_t>(&name - kExports.data()));
  }
  EXPECT_EQ(sonvel, 10);
  EXPECT_EQ(pelvar, 16);
  // Scripts use the '@' names in their exact case; neither the ELF spelling nor a lower-case
  // variant is found.
  EXPECT_FALSE(find_export("_SonvelInit_at_16"));
  EXPECT_FALSE(find_export("_sonvelinit@16"));
}

TEST(ScriptParser, ReadsEveryStatementAndArgumentKind) {
  ParsedScript script = parse_script(
      "# a comment line\n"
      "\n"
      "text locator \"demo.bin,512\"   # trailing comment\n"
      "var v\n"
      "var typed 2 -1\n"
      "window w 7\n"
      "call _SonvelInit@16\n"
      "call _SonvelLoad@16 0 \"song \\\"one\\\".mid\" 0x1F $locator\n"
      "call _SonvelIsPlaying@16 @v\n"
      "call _ds_init@16 @w 0 -5 \"#not a comment\"\n"
      "wait 500\n"
      "expect -100\n"
      "expect v 4294967295\n"
      "print typed\n"
      "echo \"done\\tnow\"\n");
  // The streamed message is evaluated just when the assertion fails, so the error is dereferenced
  // only if there is one. The same pattern recurs below.
  ASSERT_FALSE(script.error) << script.error->line << ": " << script.error->message;
  const auto& s = script.statements;
  ASSERT_EQ(s.size(), 13u);

  EXPECT_EQ(s[0].kind, Statement::Kind::Text);
  EXPECT_EQ(s[0].line, 3);
  EXPECT_EQ(s[0].text, "demo.bin,512");
  EXPECT_EQ(s[1].kind, Statement::Kind::Var);
  // A var declared without type and value gets type code 4 and value 0.
  EXPECT_EQ(s[1].typeCode, 4);
  EXPECT_EQ(s[1].number, 0);
  EXPECT_EQ(s[2].typeCode, 2);
  EXPECT_EQ(s[2].number, -1);
  EXPECT_EQ(s[3].kind, Statement::Kind::Window);
  EXPECT_EQ(s[3].number, 7);

  EXPECT_EQ(s[4].kind, Statement::Kind::Call);
  EXPECT_EQ(s[4].name, "_SonvelInit@16");
  EXPECT_TRUE(s[4].arguments.empty());

  const auto& load = s[5].arguments;
  ASSERT_EQ(load.size(), 4u);
  EXPECT_EQ(load[0].kind, Argument::Kind::Integer);
  EXPECT_EQ(load[1].kind, Argument::Kind::Text);
  EXPECT_EQ(load[1].text, "song \"one\".mid");
  // 0x1F is 31: hexadecimal words arrive as plain integers, with no trace of how they were
  // written.
  EXPECT_EQ(load[2].integer, 31);
  EXPECT_EQ(load[3].kind, Argument::Kind::TextVariable);
  EXPECT_EQ(load[3].text, "locator");
  EXPECT_EQ(kExports[s[5].exportIndex].name, "_SonvelLoad@16");

  EXPECT_EQ(s[6].arguments[0].kind, Argument::Kind::Descriptor);
  EXPECT_EQ(s[6].arguments[0].text, "v");
  EXPECT_EQ(s[7].arguments[0].text, "w");
  EXPECT_EQ(s[7].arguments[2].integer, -5);
  // A '#' inside quotes belongs to the text; outside them, as on the locator line, it starts a
  // comment.
  EXPECT_EQ(s[7].arguments[3].text, "#not a comment");

  EXPECT_EQ(s[8].kind, Statement::Kind::Wait);
  EXPECT_EQ(s[8].number, 500);
  EXPECT_EQ(s[9].kind, Statement::Kind::Expect);
  // An expect without a name is about the result of the last call, which an empty name marks; with
  // a name it is about that variable.
  EXPECT_TRUE(s[9].name.empty());
  EXPECT_EQ(s[9].number, -100);
  EXPECT_EQ(s[10].name, "v");
  // Does not fit a signed 32-bit integer, so the number must be kept in a wider type to come back
  // positive.
  EXPECT_EQ(s[10].number, 4294967295LL);
  EXPECT_EQ(s[11].kind, Statement::Kind::Print);
  EXPECT_EQ(s[12].text, "done\tnow");
}

// A carriage return counts as blank space, so scripts with Windows line ends parse like others.
TEST(ScriptParser, EmptyAndCommentOnlyScriptsHaveNoStatements) {
  for (const char* source : {"", "\n\n", "# only\n   # comments\r\n", "\t \r"}) {
    ParsedScript script = parse_script(source);
    EXPECT_FALSE(script.error) << source;
    EXPECT_TRUE(script.statements.empty()) << source;
  }
}

// The accepted range joins the signed and unsigned 32-bit ranges, from -2147483648 to 4294967295.
// The table probes both ends and one step beyond each, then malformed words: trailing letters, a
// prefix or sign without digits, and a number too long for 64 bits.
TEST(ScriptParser, IntegersCoverOneWordSignedOrUnsigned) {
  struct Case {
    const char* word;
    bool accepted;
    std::int64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"-2147483648", true, -2147483648LL},
      {"4294967295", true, 4294967295LL},
      {"0xFFFFFFFF", true, 4294967295LL},
      {"0x10", true, 16},
      {"+12", true, 12},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"0x100000000", false, 0},
      {"12abc", false, 0},
      {"0x", false, 0},
      {"-", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    ParsedScript script = parse_script(std::string("call _timer@16 ") + c.word + "\n");
    EXPECT_EQ(!script.error, c.accepted) << c.word;
    // A refused script has no statements, so index 0 may be read only after a successful parse.
    // Checking the error again lets a wrong refusal show up as a failed expectation instead of an
    // access outside the vector.
    if (c.accepted && !script.error) {
      EXPECT_EQ(script.statements[0].arguments[0].integer, c.value) << c.word;
    }
  }
}

// Names are resolved while parsing, so use before declaration, a second declaration and the wrong
// kind of variable are all parse errors. Vars and windows share one set of names: "window v" after
// "var v" is refused. An expect before any call is refused here as well, not at run time.
TEST(ScriptParser, RefusesBadLinesWithTheirLineAndReason) {
  struct Case {
    const char* source;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"call _SonvelInit@16\n\ncall _SonvelFoo@16\n", 3, "unknown export '_SonvelFoo@16'"},
      {"call _SonvelInit_at_16\n", 1, "unknown export '_SonvelInit_at_16'"},
      {"call\n", 1, "usage: call EXPORT [ARG...]"},
      {"call _ds_rel@16 1 2 3 4 5\n", 1, "an export takes at most 4 arguments, this call gives 5"},
      {"jump 3\n", 1, "unknown statement 'jump'"},
      {"\"call\" _timer@16\n", 1, "a line begins with a keyword, not a text"},
      {"call _ds_load@16 0 \"open.wav 1\n", 1, "text without its closing '\"'"},
      {"call _ds_load@16 0 \"a\\qb\" 1\n", 1, "unknown escape '\\q' in a text"},
      {"call _ds_load@16 0 name\"x\" 1\n", 1, "a '\"' inside a word: put a space before the text"},
      {"call _ds_play@16 seven\n", 1,
       "argument 'seven' is neither a 32-bit integer, a \"text\", a $text nor an @descriptor"},
      {"call _SonvelIsPlaying@16 @v\n", 1, "'v' is not declared"},
      {"call _SonvelLoad@16 0 \"a.mid\" 1 $where\n", 1, "'where' is not declared"},
      {"var v\ncall _SonvelLoad@16 0 \"a.mid\" 1 $v\n", 2, "'v' is a var, not a text"},
      {"text t \"x\"\ncall _SonvelIsPlaying@16 @t\n", 2, "'t' is a text, not a var"},
      {"var v\nvar v\n", 2, "'v' is already declared"},
      {"var v\nwindow v 3\n", 2, "'v' is already declared"},
      {"var 9lives\n", 1, "'9lives' is not a name (letters, digits and '_')"},
      {"var\n", 1, "usage: var NAME [TYPE [VALUE]]"},
      {"var v 70000\n", 1, "type code '70000' is not an integer from 0 to 65535"},
      {"var v 2 x\n", 1, "value 'x' is not a 32-bit integer"},
      {"window w\n", 1, "usage: window NAME HANDLE"},
      {"window w \"7\"\n", 1, "window handle '7' is not a 32-bit integer"},
      {"text t 5\n", 1, "usage: text NAME \"VALUE\""},
      {"wait\n", 1, "usage: wait MILLISECONDS"},
      {"wait -1\n", 1, "wait needs milliseconds from 0 to 2147483647, not '-1'"},
      {"expect 0\n", 1, "expect RESULT before any call"},
      {"call _timer@16\nexpect zero\n", 2, "expected value 'zero' is not a 32-bit integer"},
      {"window w 1\nexpect w 1\n", 2, "'w' is a window, not a var"},
      {"print nothing\n", 1, "'nothing' is not declared"},
      {"echo done\n", 1, "usage: echo \"TEXT\""},
  };
  for (const Case& c : cases) {
    ParsedScript script = parse_script(c.source);
    // Must be an ASSERT, since the next lines dereference the error.
    ASSERT_TRUE(script.error) << c.source;
    EXPECT_EQ(script.error->line, c.line) << c.source;
    EXPECT_EQ(script.error->message, c.message) << c.source;
    EXPECT_TRUE(script.statements.empty()) << c.source;
  }
}

// A plug-in reads an address argument as the record it expects: a variable
// where a window is due has it read byte 52 of a 24-byte record, an integer
// has it read wherever the number points.
TEST(ScriptParser, RefusesAnArgumentOfAnotherKindWhereAnAddressIsDue) {
  const std::string declarations = "var v\nwindow w 7\ntext t \"x\"\n";
  struct Case {
    const char* call;
    const char* message;
  };
  // Argument positions in the messages count from 1, and integers are reported in decimal, so
  // 0x10000 appears as 65536.
  const Case cases[] = {
      {"call _ds_init@16 @v 0 0 \"\"",
       "argument 1 of _ds_init@16 is a window descriptor (@window or 0), not the var 'v'"},
      {"call _ds_init@16 7",
       "argument 1 of _ds_init@16 is a window descriptor (@window or 0), "
       "not the integer 7"},
      {"call _ds_init@16 @w 0 0 @w",
       "argument 4 of _ds_init@16 is a text (\"text\", $text or 0), not the window 'w'"},
      {"call _ds_init@16 @w 0 0 12",
       "argument 4 of _ds_init@16 is a text (\"text\", $text or 0), not the integer 12"},
      {"call _SonvelIsPlaying@16 @w",
       "argument 1 of _SonvelIsPlaying@16 is a variable descriptor (@var or 0), not the window "
       "'w'"},
      {"call _SonvelIsPlaying@16 5",
       "argument 1 of _SonvelIsPlaying@16 is a variable descriptor "
       "(@var or 0), not the integer 5"},
      {"call _SonvelIsPlaying@16 \"v\"",
       "argument 1 of _SonvelIsPlaying@16 is a variable descriptor (@var or 0), not a text"},
      {"call _SonvelIsPlaying@16 $t",
       "argument 1 of _SonvelIsPlaying@16 is a variable descriptor (@var or 0), not a text"},
      {"call _SonvelLoad@16 0 @v 1",
       "argument 2 of _SonvelLoad@16 is a text (\"text\", $text or 0), not the var 'v'"},
      {"call _SonvelLoad@16 0 \"a.mid\" 1 -1",
       "argument 4 of _SonvelLoad@16 is a text (\"text\", $text or 0), not the integer -1"},
      {"call _ds_load@16 0 0x10000 1",
       "argument 2 of _ds_load@16 is a text (\"text\", $text or 0), not the integer 65536"},
  };
  for (const Case& c : cases) {
    ParsedScript script = parse_script(declarations + c.call + "\n");
    ASSERT_TRUE(script.error) << c.call;
    EXPECT_EQ(script.error->line, 4) << c.call;
    EXPECT_EQ(script.error->message, c.message) << c.call;
  }
}

// 0 is the null address, which the plug-ins check for; ignored and integer
// arguments take anything, as the plug-ins never read through them.
TEST(ScriptParser, TakesZeroForAnAddressAndAnythingForAWord) {
  // Trailing arguments may be left out even where an address is due, as in the two calls that end
  // early.
  ParsedScript script = parse_script(
      "var v\nwindow w 7\ntext t \"x\"\n"
      "call _ds_init@16 0 0 0 0\n"
      "call _ds_init@16 @w\n"
      "call _SonvelIsPlaying@16 0\n"
      "call _SonvelIsPlaying@16\n"
      "call _SonvelLoad@16 @v $t 1 0\n"
      "call _ds_load@16 \"x\" \"a.wav\" 1 @w\n"
      "call _ds_play@16 1 @v\n");
  ASSERT_FALSE(script.error) << script.error->line << ": " << script.error->message;
  // Three declarations and seven calls.
  EXPECT_EQ(script.statements.size(), 10u);
}

// The text after the last newline is a line of its own and gets the next number.
TEST(ScriptParser, ALastLineWithoutNewlineCounts) {
  ParsedScript script = parse_script("call _timer@16\ncall _ds_bye@16");
  ASSERT_FALSE(script.error);
  ASSERT_EQ(script.statements.size(), 2u);
  EXPECT_EQ(script.statements[1].line, 2);
}

}  // namespace
}  // namespace plughost
