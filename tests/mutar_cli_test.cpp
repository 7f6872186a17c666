// Runs build/mutar and compares standard output, standard error, the exit
// code and the files it leaves, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

// Joins the fixed head of the run report to the two parts that vary. The caller's pat and counts
// must bring their own CR LF line ends, since none is added between or after them. "con" is the
// name expected where the run uses a standard stream.
std::string report(const std::string& in, const std::string& out, const std::string& pat,
                   const std::string& counts) {
  return "Input File: " + in + "\r\nOutput File: " + out + "\r\n" + pat + counts;
}

// The columns of a row are: name, program, arguments, shell redirection, standard input, files
// laid out before the run, expected standard output, expected standard error, exit code, and files
// expected afterwards.
TEST(MutarCli, CommandLine) {
  // Exit codes tell the failures apart: 5 for an unknown option, 6 for a bad value, 10 for an
  // illegal escape; a run that replaces nothing gives 1. Two number rules differ. A percentage
  // keeps its low 16 bits before the range check, so 70000 becomes 70000 - 65536 = 4464 and is
  // refused, while 65541 becomes 5 and passes. A cap of 4294967296 must not be cut to 32 bits: it
  // would become 0 and leave "AA" unchanged.
  runcases({
      {"old pattern alone removes it", &mutar, {"A"}, "", "xAyA", {}, "xy", "", 0, {}},
      {"third positional ignored", &mutar, {"A", "B", "Z"}, "", "A", {}, "B", "", 0, {}},
      {"new pattern may start with a slash", &mutar, {"A", "/m"}, "", "A", {}, "/m", "", 0, {}},
      {"unknown letter", &mutar, {"/x", "A", "B"}, "", "A", {},
       "", "Unknown argument: /x\r\n", 5, {}},
      {"letters are case sensitive", &mutar, {"/r", "A"}, "", "", {},
       "", "Unknown argument: /r\r\n", 5, {}},
      {"slash alone", &mutar, {"/", "A"}, "", "", {}, "", "Unknown argument: /\r\n", 5, {}},
      {"multi-pattern letters", &mutar, {"/L", "A"}, "", "", {},
       "", "Unknown argument: /L\r\n", 5, {}},
      {"second start option", &mutar, {"/s1", "/S2", "A"}, "", "", {},
       "", "Illegal argument: /S2\r\n", 6, {}},
      {"second end option", &mutar, {"/E1", "/e2", "A"}, "", "", {},
       "", "Illegal argument: /e2\r\n", 6, {}},
      {"bad number", &mutar, {"/n12z", "A"}, "", "", {}, "", "Illegal argument: /n12z\r\n", 6, {}},
      {"hex prefix only for x", &mutar, {"/l0x10", "A"}, "", "", {},
       "", "Illegal argument: /l0x10\r\n", 6, {}},
      {"percent 0", &mutar, {"/p0", "A"}, "", "", {}, "", "Illegal % value: 0\r\n", 6, {}},
      {"percent 100", &mutar, {"/p100", "A"}, "", "", {}, "", "Illegal % value: 100\r\n", 6, {}},
      {"percent low 16 bits", &mutar, {"/p70000", "A"}, "", "", {},
       "", "Illegal % value: 4464\r\n", 6, {}},
      {"percent wraps to 5", &mutar, {"/p65541", "A"}, "", "A", {}, "", "", 0, {}},
      {"percent with junk", &mutar, {"/p5x", "A"}, "", "", {},
       "", "Illegal argument: /p5x\r\n", 6, {}},
      {"empty numbers read 0", &mutar, {"/l", "/s", "A", "B"}, "", "AA", {}, "BB", "", 0, {}},
      {"cap of 0", &mutar, {"/n", "A", "B"}, "", "AA", {}, "AA", "", 1, {}},
      {"cap of 2^32 does not wrap", &mutar, {"/n4294967296", "A", "B"}, "", "AA", {},
       "BB", "", 0, {}},
      {"/mq acts as /m", &mutar, {"/mq", "A"}, "", "", {},
       "",
       report("con", "con", "Pattern Was Present On Command Line\r\n",
              "Bytes Read: 0             Bytes Written: 0\r\n"
              "Lines Read: 0             Lines Written: 0\r\n"
              "Total Number Replacements Performed: 0\r\n"),
       1, {}},
      {"no-value option holding a path", &mutar, {"/t/tmp/x", "A"}, "", "", {},
       "", "Unknown argument: /t/tmp/x\r\n", 5, {}},
      {"quiet hides messages, keeps code", &mutar, {"/q", "/x"}, "", "", {}, "", "", 5, {}},
      {"empty old pattern", &mutar, {""}, "", "abc", {},
       "", "The old pattern is empty.\r\n", 6, {}},
      {"illegal escape", &mutar, {"a\\e", "b"}, "", "", {},
       "", "Illegal preprocessor string: a\\e\r\n", 10, {}},
      {"illegal escape in new pattern", &mutar, {"a", "\\xg1"}, "", "", {},
       "", "Illegal preprocessor string: \\xg1\r\n", 10, {}},
      {"CR LF to LF on named files", &mutar, {"/i@in", "/o@out", "\\x0d\\x0a", "\\x0a"}, "", "",
       {{"in", "a\r\nb\r\n"}}, "", "", 0, {{"out", "a\nb\n"}}},
  });
}

// "--help" where the old pattern stands shows the usage as a run without
// arguments does; any other text there is a pattern, as before.
TEST(MutarCli, HelpWordInTheOldPatternsPlace) {
  // The usage text is taken from a real run without arguments, so the rows below need no copy of
  // it and keep working when its wording changes.
  const runresult usage = runprog(mutar.path, {});
  // These two checks must stop the test on failure: with an empty or wrong text in usage.out, the
  // rows would compare help output against something meaningless.
  ASSERT_EQ(usage.code, 2);
  ASSERT_NE(usage.out.find("Usage: "), std::string::npos);
  const std::string help = usage.out;
  // The word is compared as typed, before escapes are decoded: \x2d-help is a pattern and matches
  // the text --help. In the --helpx row only the first seven bytes match, so the --help after them
  // stays in the output. With /O the pattern comes from the file, and the only effect left is that
  // 'a' is stripped from "xay".
  runcases({
      {"--help alone", &mutar, {"--help"}, "", "", {}, help, "", 2, {}},
      {"--help after options, /q included", &mutar, {"/m", "/q", "--help"}, "", "", {},
       help, "", 2, {}},
      {"--help before a new pattern", &mutar, {"--help", "X"}, "", "--help", {}, help, "", 2, {}},
      {"-h is a pattern", &mutar, {"-h", "X"}, "", "a-hb", {}, "aXb", "", 0, {}},
      {"--helpx is a pattern", &mutar, {"--helpx", "X"}, "", "--helpx--help", {},
       "X--help", "", 0, {}},
      {"--HELP is a pattern", &mutar, {"--HELP"}, "", "--help", {}, "--help", "", 1, {}},
      {"the literal text escaped", &mutar, {"\\x2d-help", "X"}, "", "a--help", {}, "aX", "", 0, {}},
      {"--help as the new pattern", &mutar, {"a", "--help"}, "", "a", {}, "--help", "", 0, {}},
      {"with /O no positional argument is looked at", &mutar, {"/O@old", "--help"}, "", "xay",
       {{"old", "a"}}, "xy", "", 0, {}},
  });
}

TEST(MutarCli, StandardStreamsAreTextMode) {
  // The translation happens outside the engine. "a\r\n" on standard input reaches it as "a\n", so
  // a CR pattern finds nothing and the exit code is 1, yet the output again reads "a\r\n" because
  // the LF is widened on the way out. The literal "\x1a" "aa" is split because a hex escape takes
  // in every hex digit after it, and 'a' is one.
  runcases({
      {"CR dropped on read, LF written as CR LF", &mutar, {"b", "B"}, "", "ab\r\ncb\r\n", {},
       "aB\r\ncB\r\n", "", 0, {}},
      {"0x1A ends standard input", &mutar, {"a", "A"}, "", std::string("a\x1a" "aa", 4), {},
       "A", "Standard input ended at a 0x1A byte: the bytes after it were not read.\r\n", 0, {}},
      {"a CR cannot be matched on standard input", &mutar, {"\\r", "X"}, "", "a\r\n", {},
       "a\r\n", "", 1, {}},
      {"named files pass every byte", &mutar, {"/i@in", "/o@out", "\\r", "X"}, "", "",
       {{"in", std::string("a\r\n\x1a\xff\0", 6)}},
       "", "", 0, {{"out", std::string("aX\n\x1a\xff\0", 6)}}},
  });
}

// The last column matters most here: it shows what a refused or failed run did to the output file.
// The value absent means that the file must not exist afterwards.
TEST(MutarCli, OutputRules) {
  // The order under test is: patterns and input first, output last. Opening with /t empties a
  // file, so doing it earlier would destroy "keep" when a pattern file or the input turns out to
  // be missing. For the same reason an output that is also read by the run is refused before it is
  // opened: /t would leave nothing of "aaa" to read.
  runcases({
      {"absent output is created", &mutar, {"/o@out", "a", "b"}, "", "a", {},
       "", "", 0, {{"out", "b"}}},
      {"present output refused", &mutar, {"/o@out", "a", "b"}, "", "a", {{"out", "old"}},
       "", "Output file already present.\r\n", 3, {{"out", "old"}}},
      {"/t empties it", &mutar, {"/t", "/o@out", "a", "b"}, "", "a", {{"out", "old"}},
       "", "", 0, {{"out", "b"}}},
      {"/a appends", &mutar, {"/a", "/o@out", "a", "b"}, "", "a", {{"out", "old"}},
       "", "", 0, {{"out", "oldb"}}},
      {"/a wins over /t", &mutar, {"/t", "/a", "/o@out", "a", "b"}, "", "a", {{"out", "old"}},
       "", "", 0, {{"out", "oldb"}}},
      {"/a creates an absent file", &mutar, {"/a", "/o@out", "a", "b"}, "", "a", {},
       "", "", 0, {{"out", "b"}}},
      {"empty output name", &mutar, {"/o", "a"}, "", "a", {},
       "", "Error when opening output.\r\n", 3, {}},
      {"empty input name", &mutar, {"/i", "a"}, "", "a", {},
       "", "Error when opening input.\r\n", 3, {}},
      {"missing input", &mutar, {"/i@nothere", "/o@out", "a"}, "", "", {},
       "", "Error when opening input.\r\n", 3, {{"out", absent}}},
      // The name "con" is taken (by /dev/tty), so /t is needed to get as
      // far as opening it.
      {"console without a terminal", &mutar, {"/t", "/ocon", "a"}, "", "a", {},
       "", "Error when opening output.\r\n", 3, {}},
      {"/u changes nothing", &mutar, {"/u", "/i@in", "/o@out", "a", "b"}, "", "", {{"in", "xax"}},
       "", "", 0, {{"out", "xbx"}}},
      {"output is the input", &mutar, {"/t", "/i@f", "/o@f", "a", "b"}, "", "", {{"f", "aaa"}},
       "", "Output file is also read by this run.\r\n", 3, {{"f", "aaa"}}},
      {"output is the old pattern file", &mutar, {"/t", "/O@f", "/o@f"}, "", "a", {{"f", "a"}},
       "", "Output file is also read by this run.\r\n", 3, {{"f", "a"}}},
      {"illegal escape leaves the output uncreated", &mutar, {"/o@out", "\\e"}, "", "", {},
       "", "Illegal preprocessor string: \\e\r\n", 10, {{"out", absent}}},
      {"no old pattern leaves the output uncreated", &mutar, {"/o@out"}, "", "", {},
       "", "No old pattern given.\r\n", 6, {{"out", absent}}},
      // Every failure before the run leaves a present output as it was.
      {"illegal escape leaves /t output alone", &mutar, {"/t", "/o@out", "\\e"}, "", "",
       {{"out", "keep"}}, "", "Illegal preprocessor string: \\e\r\n", 10, {{"out", "keep"}}},
      {"missing old file leaves /t output alone", &mutar, {"/t", "/O@nothere", "/o@out"}, "", "",
       {{"out", "keep"}}, "", "Error when opening Old String file.\r\n", 4, {{"out", "keep"}}},
      {"oversized new file leaves /a output alone", &mutar, {"/a", "/O@old", "/R@new", "/o@out"},
       "", "", {{"old", "a"}, {"new", std::string(32768, 'b')}, {"out", "keep"}},
       "", "Error when accessing New String file.\r\n", 4, {{"out", "keep"}}},
      {"missing input leaves /t output alone", &mutar, {"/t", "/i@nothere", "/o@out", "a"}, "", "",
       {{"out", "keep"}}, "", "Error when opening input.\r\n", 3, {{"out", "keep"}}},
  });
}

TEST(MutarCli, PatternFiles) {
  // A pattern file is one pattern, taken byte for byte. "foo\r\n" matches the first line of the
  // input but not "foo\n", which has no CR, hence "Xfoo\n". The size limit is inclusive: 32767
  // bytes are accepted, and stripping that pattern from 32768 a's leaves a single 'a', while a
  // file of 32768 bytes is refused.
  runcases({
      {"line end is part of the pattern", &mutar, {"/O@old", "/R@new", "/i@in", "/o@out"}, "", "",
       {{"old", "foo\r\n"}, {"new", "X"}, {"in", "foo\r\nfoo\n"}}, "", "", 0, {{"out", "Xfoo\n"}}},
      {"escapes stay literal", &mutar, {"/O@old", "/R@new", "/i@in", "/o@out"}, "", "",
       {{"old", "\\n"}, {"new", "\\t"}, {"in", "a\\nb"}}, "", "", 0, {{"out", "a\\tb"}}},
      {"positional arguments ignored", &mutar, {"/O@old", "/i@in", "/o@out", "x", "y"}, "", "",
       {{"old", "x"}, {"in", "xyx"}}, "", "", 0, {{"out", "y"}}},
      {"empty old file", &mutar, {"/O@old", "a"}, "", "", {{"old", ""}},
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"empty new file strips", &mutar, {"/O@old", "/R@new", "/i@in", "/o@out"}, "", "",
       {{"old", "ab"}, {"new", ""}, {"in", "abcab"}}, "", "", 0, {{"out", "c"}}},
      {"old file missing", &mutar, {"/O@nothere", "/o@out"}, "", "", {},
       "", "Error when opening Old String file.\r\n", 4, {{"out", absent}}},
      {"new file missing", &mutar, {"/O@old", "/R@nothere"}, "", "", {{"old", "a"}},
       "", "Error when opening New String file.\r\n", 3, {}},
      {"/R without /O", &mutar, {"/R@new", "a"}, "", "", {{"new", "b"}},
       "", "No old pattern: /R needs /O.\r\n", 6, {}},
      {"old file over 32767 bytes", &mutar, {"/O@old"}, "", "", {{"old", std::string(32768, 'a')}},
       "", "Error when accessing Old String file.\r\n", 4, {}},
      {"new file over 32767 bytes", &mutar, {"/O@old", "/R@new"}, "", "",
       {{"old", "a"}, {"new", std::string(32768, 'a')}},
       "", "Error when accessing New String file.\r\n", 4, {}},
      {"old file of 32767 bytes", &mutar, {"/O@old", "/i@in", "/o@out"}, "", "",
       {{"old", std::string(32767, 'a')}, {"in", std::string(32768, 'a')}},
       "", "", 0, {{"out", "a"}}},
      {"report names both files", &mutar, {"/m", "/O@old", "/R@new"}, "", "ab\n",
       {{"old", "a"}, {"new", "b"}}, "bb\r\n",
       report("con", "con", "Old Pattern In File: @old\r\nNew Pattern In File: @new\r\n",
              "Bytes Read: 3             Bytes Written: 3\r\n"
              "Lines Read: 1             Lines Written: 1\r\n"
              "Total Number Replacements Performed: 1\r\n"),
       0, {}},
      {"report without /R", &mutar, {"/m", "/O@old"}, "", "", {{"old", "a"}},
       "",
       report("con", "con", "Old Pattern In File: @old\r\nNew Pattern In File: <none>\r\n",
              "Bytes Read: 0             Bytes Written: 0\r\n"
              "Lines Read: 0             Lines Written: 0\r\n"
              "Total Number Replacements Performed: 0\r\n"),
       1, {}},
  });
}

// Each case runs on named files, so the bytes are exact.
struct enginecase {
  // Used only in the trace of a failing row.
  const char* name;
  // Options placed before the file names and patterns; often empty.
  std::vector<std::string> opts;
  // Both patterns go through the command line, so escapes such as \xff are decoded. An empty
  // newpat means that no replacement argument is passed at all.
  std::string oldpat, newpat, input, output;
  // 0 when at least one replacement was made, 1 when none was.
  int code;
};

TEST(MutarCli, ReplaceSteps) {
  const enginecase cases[] = {
      {"no overlap", {}, "aa", "b", "aaa", "ba", 0},
      {"two matches", {}, "aa", "b", "aaaa", "bb", 0},
      {"retry keeps look-ahead", {}, "aab", "X", "aaab", "aX", 0},
      {"strip", {}, "ab", "", "abcab", "c", 0},
      {"input ends inside an attempt", {}, "abc", "X", "xab", "xab", 1},
      {"cap 2", {"/n2"}, "a", "b", "aaaa", "bbaa", 0},
      {"cap 0", {"/n0"}, "a", "b", "aaaa", "aaaa", 1},
      {"start byte 3", {"/s3"}, "a", "b", "aaaa", "aabb", 0},
      {"end byte 2", {"/e2"}, "a", "b", "aaaa", "bbaa", 0},
      {"bytes 2 to 3", {"/s2", "/e3"}, "a", "b", "aaaa", "abba", 0},
      {"match runs past the end bound", {"/e1"}, "ab", "X", "abc", "Xc", 0},
      {"look-ahead pushes past the end bound", {"/e2"}, "aab", "X", "aaab", "aaab", 1},
      {"newline ending line 1 counts as line 2", {"/S2"}, "\\na", "X", "a\na", "aX", 0},
      {"newline ending line 1 is outside /E1", {"/E1"}, "\\n", "", "a\nb\n", "a\nb\n", 1},
      {"first byte a newline", {"/S2"}, "a", "X", "\nab", "\nXb", 0},
      {"lines 2 to 3 from /s and /E", {"/s2", "/E3"}, "x", "y", "x\nx\nx\nx\n", "x\ny\ny\nx\n",
       0},
      {"empty input", {}, "a", "b", "", "", 1},
      {"0xFF is an ordinary byte", {}, "\\xff", "\\O", "a\xff\xff", std::string("a\0\0", 3), 0},
      {"end of input never compared", {}, "a\\xff", "X", "a\xff" "a", "Xa", 0},
      {"/l1 with a longer pattern", {"/l1"}, "abc", "X", "abcabc", "XX", 0},
      {"huge /l", {"/l4294967295"}, "abc", "X", "abc", "X", 0},
      {"replacement not rescanned", {}, "a", "aa", "aaa", "aaaaaa", 0},
      {"range start after end", {"/s3", "/e2"}, "a", "b", "aaaa", "aaaa", 1},
  };
  // The short rows are widened to full command-line cases, so that the table above holds only what
  // differs between them.
  std::vector<clicase> rows;
  for (const enginecase& c : cases) {
    std::vector<std::string> args = c.opts;
    args.insert(args.end(), {"/iin", "/oout", c.oldpat});
    // Leaving the argument out, rather than passing an empty one, uses the form in which an old
    // pattern alone strips its matches.
    if (!c.newpat.empty()) args.push_back(c.newpat);
    // The result is looked for in the file out, and nothing may appear on standard output.
    rows.push_back({c.name, &mutar, args, "", "", {{"in", c.input}}, "", "", c.code,
                    {{"out", c.output}}});
  }
  runcases(rows);
}

TEST(MutarCli, ReportCountsLinesAsNewlines) {
  // The figures are those of the engine, before line ends are translated: two newlines leave as
  // four bytes but count as 2 written. Lines are counted by newlines alone, so "abc" has 0 lines
  // read, and the newline in the replacement makes 1 line written.
  runcases({
      {"two newlines", &mutar, {"/m", "x"}, "", "\n\n", {},
       "\r\n\r\n",
       report("con", "con", "Pattern Was Present On Command Line\r\n",
              "Bytes Read: 2             Bytes Written: 2\r\n"
              "Lines Read: 2             Lines Written: 2\r\n"
              "Total Number Replacements Performed: 0\r\n"),
       1, {}},
      {"quiet keeps the report; newline in the replacement", &mutar, {"/q", "/m", "b", "\\n"},
       "", "abc", {},
       "a\r\nc",
       report("con", "con", "Pattern Was Present On Command Line\r\n",
              "Bytes Read: 3             Bytes Written: 3\r\n"
              "Lines Read: 0             Lines Written: 1\r\n"
              "Total Number Replacements Performed: 1\r\n"),
       0, {}},
  });
}

// The count must not be negative, as the cast would turn it into an enormous length.
std::string backspaces(int n) { return std::string(size_t(n), '\b'); }

TEST(MutarCli, ProgressLine) {
  // Every new value is preceded by as many backspaces as the old one had characters: 6 for "0 /
  // 0%", 7 for "1 / 50%", 8 for "2 / 100%". The closing value is 100% whatever was reached before.
  // The whole line is then 31 characters of label plus 8 of value, so 39 backspaces, 39 spaces and
  // 39 backspaces blank it and bring the cursor home.
  runcases({
      // One step per byte, 50% each; the value climbs past 100% and the
      // line ends blanked.
      {"five bytes", &mutar, {"/p50", "/iin", "a", "b"}, "", "", {{"in", "aaaaa"}},
       "bbbbb",
       "Number Matches / % Completed:  0 / 0%" + backspaces(6) + "1 / 50%" + backspaces(7) +
           "2 / 100%" + backspaces(8) + "3 / 150%" + backspaces(8) + "4 / 200%" + backspaces(8) +
           "5 / 100%" + backspaces(39) + std::string(39, ' ') + backspaces(39),
       0, {}},
      {"no line without /i", &mutar, {"/p", "a"}, "", "aaa", {}, "", "", 0, {}},
  });
}

// With no number after /p the step is 5%, which is 50 bytes of this input.
TEST(MutarCli, ProgressStepsOfAThousandBytes) {
  std::string line = "Number Matches / % Completed:  0 / 0%";
  // Width of the value now on the line, at first that of "0 / 0%". It decides how many backspaces
  // come before the next one.
  int shown = 6;
  // The loop stops at 95 because a step shows only once a byte beyond it is read. Nothing follows
  // byte 1000, so the 100% comes from the end of the run instead.
  for (int pct = 5; pct <= 95; pct += 5) {
    // The pattern 'y' does not occur in the text, so the match count stays 0 and only the
    // percentage moves.
    std::string value = "0 / " + std::to_string(pct) + "%";
    line += backspaces(shown) + value;
    shown = int(value.size());
  }
  // As above, the label's 31 characters and the 8 of "0 / 100%" make the 39 to blank.
  line += backspaces(shown) + "0 / 100%" + backspaces(39) + std::string(39, ' ') + backspaces(39);
  const std::string text(1000, 'x');
  runcases({{"1000 bytes", &mutar, {"/p", "/iin", "/oout", "y"}, "", "", {{"in", text}},
             "", line, 1, {{"out", text}}}});
}

// An input whose length cannot be known shows 0% until the final 100%. A
// pipe once counted as length 0, so every byte was a step: megabytes of
// progress text and a percentage in the hundreds of thousands.
TEST(MutarCli, ProgressOnAPipeStaysAtZero) {
  // Going through /i/dev/stdin makes the pipe a named input, which is what brings up the progress
  // line. The final "3000 / 100%" has 11 characters, so 31 + 11 = 42 are blanked.
  runcases({{"3000 bytes through a pipe", &mutar, {"/p1", "/i/dev/stdin", "/oout", "a", "b"}, "",
             std::string(3000, 'a'), {},
             "", "Number Matches / % Completed:  0 / 0%" + backspaces(6) + "3000 / 100%" +
                     backspaces(42) + std::string(42, ' ') + backspaces(42),
             0, {{"out", std::string(3000, 'b')}}}});
}

// The console keeps length 0: every byte typed is a step, as the pipe's
// unknown length never is.
TEST(MutarCli, ProgressOnTheConsoleStepsEveryByte) {
  tempdir dir;
  std::string out = dir.file("out");
  // The child needs a terminal of its own, as the name con opens the terminal and fails without
  // one.
  ptychild t([&] {
    // The argument list of execl has to end in a null pointer of type char*, and a plain nullptr
    // passed through the variable arguments would not have that type.
    execl(mutar.path, mutar.path, "/p50", "/icon", ("/o" + out).c_str(), "a", "b",
          static_cast<char*>(nullptr));
  });
  ASSERT_GT(t.pid, 0);
  // Typing begins only after the starting value is seen. Otherwise the echo of the typed bytes
  // could land before it and the expected sequence would depend on timing.
  ASSERT_TRUE(t.waitfor("0 / 0%")) << t.seen;
  // 0x04 is the terminal's end-of-file key. After typed text it hands over the pending bytes
  // without a newline, so the program receives "aa" but not yet the end of its input.
  ASSERT_EQ(write(t.master, "aa\x04", 3), 3);  // the line, then the end of the data
  t.drain();
  // On an empty line the same key makes the read return no bytes, and that is the end of the
  // input.
  ASSERT_EQ(write(t.master, "\x04", 1), 1);
  int status = t.wait();
  // The exit code can be read from the status only when the child ended by itself and not by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  t.drain();
  // The terminal echoes the typed bytes between the start and the steps.
  EXPECT_NE(t.seen.find(backspaces(6) + "1 / 50%" + backspaces(7) + "2 / 100%"), std::string::npos)
      << t.seen;
  EXPECT_EQ(readfile(out), "bb");
}

TEST(MutarCli, RedirectedOutputThatIsTheInputIsRefused) {
  // The shell opens f for appending, so the program is given no output name to compare; the match
  // has to be found from the open streams themselves. Without the refusal, replaced text would be
  // added to the file while it is being read.
  runcases({{"appending to the input", &mutar, {"/if", "a", "b"}, ">>f", "", {{"f", "aaa"}},
             "", "Output file is also read by this run.\r\n", 3, {{"f", "aaa"}}}});
}

TEST(MutarCli, ClosedStandardOutputIsAnError) {
  // The shell closes standard output before the program starts. The run must end with 3, not with
  // the 0 that its three matches would otherwise give.
  runcases({{"standard output closed", &mutar, {"a", "b"}, ">&-", "aaa", {},
             "", "I/O error. Aborting.\r\n", 3, {}}});
}

// Expected on standard error. The note does not alter the exit code, which stays 0 or 1 according
// to the replacements made.
const std::string pastmark =
    "Standard input ended at a 0x1A byte: the bytes after it were not read.\r\n";

// Standard input ends at its first 0x1A; when a byte follows it, the run
// says so after the input, from what it has read or what a file or pipe
// holds already, never waiting for more.
TEST(MutarCli, InputPastA0x1AIsReported) {
  // 262143 bytes and the 0x1A fill exactly 262144, or 256 KiB, so "tail" starts the next block.
  // The bytes already read then hold nothing after the mark, and the program has to look further
  // in the file to know that more follows.
  const std::string big = std::string(262143, 'x') + "\x1a" + "tail";
  // Any byte after the mark is enough for the note, a second 0x1A or a lone newline included. A
  // mark that is the last byte brings none. When writing fails, the abort message stands alone.
  runcases({
      {"a byte after it", &mutar, {"a", "b"}, "", "a\x1a" "b", {}, "b", pastmark, 0, {}},
      {"nothing replaced", &mutar, {"a", "b"}, "", "x\x1ay", {}, "x", pastmark, 1, {}},
      {"the 0x1A last", &mutar, {"a", "b"}, "", "a\x1a", {}, "b", "", 0, {}},
      {"a file as standard input", &mutar, {"a", "b"}, "<in", "", {{"in", "a\x1a\x1a"}}, "b",
       pastmark, 0, {}},
      {"a file ending at the 0x1A", &mutar, {"a", "b"}, "<in", "", {{"in", "a\x1a"}}, "b", "", 0,
       {}},
      {"a file with the 0x1A at the end of a block", &mutar, {"a", "b"}, "<in", "", {{"in", big}},
       std::string(262143, 'x'), pastmark, 1, {}},
      {"mutarm", &mutarm, {"old"}, "", "ab\x1a\n", {{"old", "a\n"}}, "b", pastmark, 0, {}},
      {"/i reads every byte", &mutar, {"/iin", "a", "b"}, "", "", {{"in", "a\x1a" "a"}},
       "b\x1a" "b", "", 0, {}},
      {"quiet", &mutar, {"/q", "a", "b"}, "", "a\x1a" "b", {}, "b", "", 0, {}},
      {"a failed run says nothing", &mutar, {"a", "b"}, ">/dev/full", "a\x1a" "b", {}, "",
       "I/O error. Aborting.\r\n", 3, {}},
  });
}

// A writer that keeps its end of the pipe open and sends nothing after the
// 0x1A: the run ends at once, with nothing to tell.
TEST(MutarCli, PipeThatSendsNothingMoreAfterA0x1A) {
  tempdir dir;
  // The shell's words are $0 "sh", $1 the directory and $2 the program. The background writer
  // sends 'a' and octal 032, which is 0x1A, then becomes a sleep that keeps the pipe open for 30
  // seconds. The time limit of 10 seconds is shorter on purpose: a run that waits for more input
  // is killed and fails on its exit code, rather than ending quietly when the sleep does. The
  // writer's other streams go to /dev/null so that it does not hold on to the test's own.
  runresult r = runprog("/bin/sh", {"-c",
                                    "cd \"$1\" && mkfifo f && "
                                    "{ (printf 'a\\032'; exec sleep 30) >f 2>/dev/null </dev/null & "
                                    "echo $! >writer; } && exec timeout -s KILL 10 \"$2\" a b <f",
                                    "sh", dir.path, mutar.path});
  std::string writer = readfile(dir.file("writer"));
  // The stored process number is that of the sleep, since exec replaced the subshell without
  // changing its number. The file is empty when the script failed early, and then there is nothing
  // to stop.
  if (!writer.empty()) kill(pid_t(std::stol(writer)), SIGKILL);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "b");
  // runprog returns standard error with the banner in it, so equality with the banner means that
  // no note was printed.
  EXPECT_EQ(r.err, mutar.banner);
}

// A terminal line that holds a 0x1A (typed after Ctrl-V): the bytes typed
// after it on the line are told; a line that ends at it is not, and the
// run does not wait for another.
TEST(MutarCli, TerminalInputPastA0x1A) {
  struct line {
    const char* name;
    // The keys as sent to the terminal, control keys included, not the bytes the program receives.
    std::string typed;
    // Whether the note about unread bytes must appear.
    bool told;
  };
  // 0x16 is Ctrl-V, which makes the terminal pass the next byte on as data; a bare 0x1A would be
  // taken as the suspend key. The closing 0x04 hands over the line, so the program reads 'a' and
  // 0x1A, with "bc" after them in the second case.
  for (const line& l : {line{"ends at the 0x1A", "a\x16\x1a\x04", false},
                        line{"bytes after it", "a\x16\x1a" "bc\x04", true}}) {
    SCOPED_TRACE(l.name);
    ptychild t([] {
      execl(mutar.path, mutar.path, "a", "b", static_cast<char*>(nullptr));
    });
    ASSERT_GT(t.pid, 0);
    // A word from the banner shows that the program is running before anything is typed.
    ASSERT_TRUE(t.waitfor("authors")) << t.seen;
    ASSERT_EQ(write(t.master, l.typed.data(), l.typed.size()), ssize_t(l.typed.size()));
    // No second 0x04 is sent, so a program that asked for another line after the 0x1A would hang
    // here instead of exiting.
    int status = t.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status << t.seen;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    t.drain();
    // Comparing the two truth values checks both directions: the note is present when told is true
    // and absent when it is false.
    EXPECT_EQ(t.seen.find("Standard input ended") != std::string::npos, l.told) << t.seen;
  }
}

// The same programs as in the other tests, but with the banner expected in plain LF line ends, as
// binary standard streams do not widen them.
const program mutarbinary{MUTAR_BIN, "\nMutar v4.0 - by the Mutar authors\n\n"};
const program mutarmbinary{MUTARM_BIN, "\nMutarM v4.0 - by the Mutar authors\n\n"};

// MUTAR_STDIO=binary: the standard streams pass every byte both ways,
// banner and messages included; mutarm's pattern files stay text.
TEST(MutarCli, BinaryStandardStreams) {
  // Set before the first run, because a child process takes its environment when it starts.
  envvar env("MUTAR_STDIO", "binary");
  // In the first row the 'a' behind the 0x1A is replaced too, which shows that the byte no longer
  // ends the input, and the CR LF comes out as it went in. No note is expected, since nothing was
  // left unread.
  runcases({
      {"CR, 0x1A and LF pass", &mutarbinary, {"a", "x"}, "", "a\r\nb\x1a" "a\n", {},
       "x\r\nb\x1ax\n", "", 0, {}},
      {"messages end in LF", &mutarbinary, {"/x", "a"}, "", "", {}, "",
       "Unknown argument: /x\n", 5, {}},
      {"the run report", &mutarbinary, {"/m", "a"}, "", "a", {}, "",
       "Input File: con\nOutput File: con\nPattern Was Present On Command Line\n"
       "Bytes Read: 1             Bytes Written: 0\n"
       "Lines Read: 0             Lines Written: 0\n"
       "Total Number Replacements Performed: 1\n", 0, {}},
      {"mutarm pattern files stay text", &mutarmbinary, {"old", "new"}, "", "a\r\n\x1a",
       {{"old", "a\r\n\x1a" "b\n"}, {"new", "X\r\n"}}, "X\r\n\x1a", "", 0, {}},
  });
  // Help is checked by hand because only two things about it matter: the usage is there, and it
  // holds no CR, which text mode would put at every line end.
  runresult help = runprog(mutar.path, {"/H"});
  EXPECT_EQ(help.code, 2);
  EXPECT_NE(help.out.find("Usage: "), std::string::npos);
  EXPECT_EQ(help.out.find('\r'), std::string::npos);
}

TEST(MutarCli, StandardStreamModeIsChosenFirst) {
  struct mode {
    const char* value;
    // Run while the variable holds value.
    std::vector<clicase> cases;
  };
  const std::string illegal = "Illegal MUTAR_STDIO value: ";
  // An empty value acts as text; anything else must match exactly, so a capital letter or a
  // trailing space is refused. The rows show how early this happens: no banner is printed, /x
  // yields 6 and not its usual 5, and /q cannot hide the message as the options have not been
  // looked at yet. The message itself still ends in CR LF.
  const mode modes[] = {
      {"text", {{"text", &mutar, {"a", "x"}, "", "a\r\n\x1a" "a", {}, "x\r\n", pastmark, 0, {}}}},
      {"", {{"empty", &mutar, {"a", "x"}, "", "a\r\n\x1a" "a", {}, "x\r\n", pastmark, 0, {}}}},
      {"Binary",
       {{"case counts", &mutarnobanner, {"a"}, "", "a", {}, "", illegal + "Binary\r\n", 6, {}},
        {"before the options", &mutarnobanner, {"/x", "a"}, "", "", {}, "",
         illegal + "Binary\r\n", 6, {}},
        {"even under /q", &mutarnobanner, {"/q", "a"}, "", "", {}, "", illegal + "Binary\r\n",
         6, {}},
        {"before help", &mutarnobanner, {"/Hu"}, "", "", {}, "", illegal + "Binary\r\n", 6, {}},
        {"mutarm", &mutarmnobanner, {"old"}, "", "", {{"old", "a\n"}}, "",
         illegal + "Binary\r\n", 6, {}}}},
      {"binary ", {{"a space", &mutarnobanner, {"a"}, "", "", {}, "", illegal + "binary \r\n",
                    6, {}}}},
  };
  for (const mode& m : modes) {
    SCOPED_TRACE(m.value);
    // Declared inside the loop so that each group of cases runs under its own value.
    envvar env("MUTAR_STDIO", m.value);
    runcases(m.cases);
  }
  // No arguments would page the usage.
  envvar env("MUTAR_STDIO", "bin");
  runresult r = runprog(mutar.path, {});
  // Without the bad value this run would give 2 and print the usage. Code 6, an empty standard
  // output and a message with no banner before it show that the mode is settled first here as
  // well.
  EXPECT_EQ(r.code, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, illegal + "bin\r\n");
}

}  // namespace
