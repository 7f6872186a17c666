// Runs build/mutarm and compares standard output, standard error, the exit
// code and the files it leaves, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/clirun.h"
#include "tests/testutil.h"

namespace {

// The worked example: 'cat' and 'ca' become 'dog' and 'X'.
const std::map<std::string, std::string> catfiles = {{"old", "cat\nca\n"}, {"new", "dog\nX\n"}};

// Each row gives a label, the program and its arguments, then the input, the files present, the
// expected standard output, standard error and exit code, and the files checked afterwards. The
// input "cab cat" shows the matching order: at the first 'c' the pattern "cat" fails on 'b', so
// "ca" gives 'X', and the later "cat" matches the first line and gives "dog". Exit code 0 means
// that something was replaced and 1 that nothing was, even though the output is complete in both
// cases.
TEST(MutarmCli, CommandLine) {
  // In the text mode row the literal is split after \x1a because 'c' and 'a' are hex digits and
  // would otherwise join the escape. The two rows with a backslash and 'n' in the input differ
  // only in /L: with it the two typed characters match and the newline survives as CR LF, without
  // it the pattern is a newline and the typed characters survive. With /l10 a piece keeps eight
  // bytes and loses the ninth: "abcdefghijkl" becomes "abcdefgh" and "jkl", and the 'i' is gone,
  // so "xy" is the third pattern and takes '3'.
  runcases({
      {"worked example", &mutarm, {"old", "new"}, "", "cab cat", catfiles, "Xb dog", "", 0, {}},
      {"no NewPatFile strips", &mutarm, {"old"}, "", "cab cat", catfiles, "b ", "", 0, {}},
      {"nothing matched", &mutarm, {"old", "new"}, "", "dog", catfiles, "dog", "", 1, {}},
      {"arguments after NewPatFile are ignored", &mutarm, {"old", "new", "/x"}, "", "ca", catfiles,
       "X", "", 0, {}},
      {"named files", &mutarm, {"/iin", "/oout", "old", "new"}, "", "",
       {{"in", "cat"}, {"old", "cat\n"}, {"new", "dog\n"}}, "", "", 0, {{"out", "dog"}}},
      {"standard streams are text mode", &mutarm, {"old", "new"}, "", "cat\r\nca\x1a" "cat",
       catfiles, "dog\r\nX",
       "Standard input ended at a 0x1A byte: the bytes after it were not read.\r\n", 0, {}},
      {"/L takes lines literally", &mutarm, {"/L", "old", "new"}, "", "a\\nb\n",
       {{"old", "\\n\n"}, {"new", "N\n"}}, "aNb\r\n", "", 0, {}},
      {"escapes without /L", &mutarm, {"old", "new"}, "", "a\\nb\n",
       {{"old", "\\n\n"}, {"new", "N\n"}}, "a\\nbN", "", 0, {}},
      {"/n caps replacements", &mutarm, {"/n1", "old", "new"}, "", "cab cat", catfiles,
       "Xb cat", "", 0, {}},
      {"/N limits scans", &mutarm, {"/N1", "old", "new"}, "", "cab cat", catfiles,
       "Xb cat", "", 0, {}},
      {"/e with look-ahead", &mutarm, {"/e2", "old", "new"}, "", "abxy",
       {{"old", "abc\nbx\n"}, {"new", "1\n2\n"}}, "abxy", "", 1, {}},
      {"/l10 pieces", &mutarm, {"/l10", "old", "new"}, "", "abcdefghXjklYxy",
       {{"old", "abcdefghijkl\nxy\n"}, {"new", "1\n2\n3\n"}}, "1X2Y3",
       "Line 1 of Old String file is longer than /l allows: it was cut into pieces.\r\n", 0, {}},
      {"/u and a hex /l", &mutarm, {"/u", "/lx10", "old", "new"}, "", "ca", catfiles,
       "X", "", 0, {}},
  });
}

// "--help" where OldPatFile stands shows the usage as a run without
// arguments does; any other text there, or "--help" elsewhere, is a file
// name, as before.
TEST(MutarmCli, HelpWordInTheOldPatFilesPlace) {
  // The usage text is taken from a real run, not copied here, so rewording it needs no change in
  // this test. What is fixed is that "--help" and an empty command line give the same text and the
  // same exit code 2.
  const runresult usage = runprog(mutarm.path, {});
  // These checks are fatal because the rows below use the captured text as their expected output.
  // If the run without arguments printed nothing, the "--help" rows would compare one empty text
  // with another and prove nothing.
  ASSERT_EQ(usage.code, 2);
  ASSERT_NE(usage.out.find("Usage: "), std::string::npos);
  const std::string help = usage.out;
  // The second row shows that /q does not silence the usage and that the name after "--help" plays
  // no part. As NewPatFile the word is opened like any other name, hence exit code 3 for a missing
  // file. The rows with "-h" and "./--help" put a real pattern file under that name: its "ca" is
  // stripped from "cab" and leaves "b", which shows that the file was read.
  runcases({
      {"--help alone", &mutarm, {"--help"}, "", "", {}, help, "", 2, {}},
      {"--help after options, before a file", &mutarm, {"/L", "/q", "--help", "new"}, "", "",
       catfiles, help, "", 2, {}},
      {"--help as NewPatFile", &mutarm, {"old", "--help"}, "", "ca", catfiles,
       "", "Error when opening New String file.\r\n", 3, {}},
      {"-h is a file name", &mutarm, {"-h"}, "", "cab", {{"-h", "ca\n"}}, "b", "", 0, {}},
      {"--helpx is a file name", &mutarm, {"--helpx"}, "", "", {},
       "", "Error when opening Old String file.\r\n", 4, {}},
      {"a file named --help, reached by its path", &mutarm, {"./--help"}, "", "cab",
       {{"--help", "ca\n"}}, "b", "", 0, {}},
  });
}

// The exit code tells the kind of failure: 5 for an unknown option, 6 for a bad number or no file
// name, 4 for OldPatFile or the buffers, 3 for NewPatFile, the input or the output, and 10 for an
// illegal escape. Codes 3 and 4 each cover several causes, so the message has to be compared as
// well.
TEST(MutarmCli, Failures) {
  // Rows with two faults at once fix the order of the checks: a missing pattern file is told
  // before /b0, and /b0 before a missing input. The smallest usable /l is 3, because a line of n
  // bytes needs /l of at least n + 2; /l3 therefore holds "a". The rows where the output is also a
  // file being read pass /t, so that only the same-file check can refuse them, and they look at
  // the file afterwards to show that it was not emptied. Rows with /oout mostly expect the file to
  // be absent, since a run that fails early must not create it.
  runcases({
      {"/O is not an option", &mutarm, {"/Oold", "old"}, "", "", catfiles,
       "", "Unknown argument: /Oold\r\n", 5, {}},
      {"/R is not an option", &mutarm, {"/Rnew", "old"}, "", "", catfiles,
       "", "Unknown argument: /Rnew\r\n", 5, {}},
      {"unknown letter", &mutarm, {"/x", "old"}, "", "", catfiles,
       "", "Unknown argument: /x\r\n", 5, {}},
      {"/L holding a path", &mutarm, {"/L/tmp", "old"}, "", "", catfiles,
       "", "Unknown argument: /L/tmp\r\n", 5, {}},
      {"bad /b number", &mutarm, {"/b1z", "old"}, "", "", catfiles,
       "", "Illegal argument: /b1z\r\n", 6, {}},
      {"bad /B digit", &mutarm, {"/Bxg", "old"}, "", "", catfiles,
       "", "Illegal argument: /Bxg\r\n", 6, {}},
      {"bad /N number", &mutarm, {"/N-1", "old"}, "", "", catfiles,
       "", "Illegal argument: /N-1\r\n", 6, {}},
      {"options only, quiet", &mutarm, {"/q", "/m"}, "", "", {}, "", "", 6, {}},
      {"OldPatFile missing", &mutarm, {"/oout", "nothere"}, "", "", {},
       "", "Error when opening Old String file.\r\n", 4, {{"out", absent}}},
      {"OldPatFile missing, quiet", &mutarm, {"/q", "nothere"}, "", "", {}, "", "", 4, {}},
      {"NewPatFile missing", &mutarm, {"/oout", "old", "nothere"}, "", "", catfiles,
       "", "Error when opening New String file.\r\n", 3, {{"out", absent}}},
      {"an option after OldPatFile is NewPatFile", &mutarm, {"old", "/m"}, "", "", catfiles,
       "", "Error when opening New String file.\r\n", 3, {}},
      {"/b0", &mutarm, {"/oout", "/b0", "old"}, "", "", catfiles,
       "", "Error allocating required buffers.\r\n", 4, {{"out", absent}}},
      {"/B0", &mutarm, {"/B0", "old"}, "", "", catfiles,
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"/l0", &mutarm, {"/l0", "old"}, "", "", catfiles,
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"/l1", &mutarm, {"/l1", "old"}, "", "", catfiles,
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"/l2", &mutarm, {"/l2", "old"}, "", "", catfiles,
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"/l3 is enough for one byte", &mutarm, {"/l3", "old", "new"}, "", "a",
       {{"old", "a\n"}, {"new", "X\n"}}, "X", "", 0, {}},
      {"pattern files before memory", &mutarm, {"/b0", "nothere"}, "", "", {},
       "", "Error when opening Old String file.\r\n", 4, {}},
      {"memory before input", &mutarm, {"/b0", "/inothere", "old"}, "", "", catfiles,
       "", "Error allocating required buffers.\r\n", 4, {}},
      {"input missing", &mutarm, {"/inothere", "/oout", "old"}, "", "", catfiles,
       "", "Error when opening input.\r\n", 3, {{"out", absent}}},
      {"output present", &mutarm, {"/oout", "old"}, "", "ca", {{"old", "a\n"}, {"out", "keep"}},
       "", "Output file already present.\r\n", 3, {{"out", "keep"}}},
      {"output is OldPatFile", &mutarm, {"/t", "/oold", "old"}, "", "ca", catfiles,
       "", "Output file is also read by this run.\r\n", 3, {{"old", "cat\nca\n"}}},
      {"output is NewPatFile", &mutarm, {"/t", "/onew", "old", "new"}, "", "ca", catfiles,
       "", "Output file is also read by this run.\r\n", 3, {{"new", "dog\nX\n"}}},
      {"output is the input", &mutarm, {"/t", "/iin", "/oin", "old"}, "", "",
       {{"in", "ca"}, {"old", "a\n"}},
       "", "Output file is also read by this run.\r\n", 3, {{"in", "ca"}}},
      {"illegal escape in OldPatFile", &mutarm, {"/oout", "old"}, "", "cat", {{"old", "a\n\\e\n"}},
       "", "Illegal preprocessor string: \\e\r\n", 10, {{"out", absent}}},
      {"illegal escape in NewPatFile, buffered", &mutarm, {"/oout", "old", "new"}, "", "cat",
       {{"old", "a\n"}, {"new", "X\n\\q\n"}},
       "", "Illegal preprocessor string: \\q\r\n", 10, {{"out", absent}}},
      // Every OldPatFile line is checked before the first input byte, even
      // one that no scan would reach.
      {"illegal escape in OldPatFile, cycling", &mutarm, {"/oout", "/b1", "old"}, "", "aaaa",
       {{"old", "a\n\\e\n"}}, "", "Illegal preprocessor string: \\e\r\n", 10, {{"out", absent}}},
      // A NewPatFile line is translated when a match uses it; the output
      // written before stays.
      {"illegal escape in NewPatFile, cycling", &mutarm, {"/oout", "/b1", "old", "new"}, "", "aab",
       {{"old", "a\nb\n"}, {"new", "X\n\\e\n"}},
       "", "Illegal preprocessor string: \\e\r\n", 10, {{"out", "XX"}}},
      {"unused illegal NewPatFile line, cycling", &mutarm, {"/oout", "/b1", "old", "new"}, "", "aa",
       {{"old", "a\nb\n"}, {"new", "X\n\\e\n"}}, "", "", 0, {{"out", "XX"}}},
  });
}

// The output is probed where it always was (after the pattern files are
// opened: its refusals come in that order) but created, emptied or opened
// for appending only once loadpats has succeeded, so a run that fails
// before its first input byte leaves a present output as it was. Each row
// but the last two ends before the run: "keep" must survive it.
TEST(MutarmCli, OutputUntouchedUntilPatternsLoad) {
  // The old file here is bad on purpose: a row that gets as far as loading it ends with the escape
  // message and code 10. A row that shows another message was therefore stopped before that point,
  // which is how the order of the checks becomes visible. The content "keep" tells an untouched
  // output from one that was emptied or appended to.
  const std::map<std::string, std::string> bad = {
      {"old", "a\n\\e\n"}, {"new", "X\n"}, {"out", "keep"}, {"in", "ab"}};
  const std::string badescape = "Illegal preprocessor string: \\e\r\n";
  // /t and /a are both tried because emptying and appending would each damage "keep" in a
  // different way. The row with "." as OldPatFile names a directory, which gets past opening and
  // fails on reading, so its message says accessing instead of opening. In the last two rows the
  // input "aab" replaces each 'a' with 'X' before 'b' needs the illegal second line: /t leaves
  // "XX", and /a leaves "keepXX".
  runcases({
      {"present without /t: refused before the patterns load", &mutarm, {"/oout", "old"}, "", "a",
       bad, "", "Output file already present.\r\n", 3, {{"out", "keep"}}},
      {"missing OldPatFile comes before the output probe", &mutarm, {"/oout", "nothere"}, "", "a",
       bad, "", "Error when opening Old String file.\r\n", 4, {{"out", "keep"}}},
      {"missing OldPatFile, /t", &mutarm, {"/t", "/oout", "nothere"}, "", "a", bad,
       "", "Error when opening Old String file.\r\n", 4, {{"out", "keep"}}},
      {"missing NewPatFile, /t", &mutarm, {"/t", "/oout", "old", "nothere"}, "", "a", bad,
       "", "Error when opening New String file.\r\n", 3, {{"out", "keep"}}},
      {"bad escape in OldPatFile, /t", &mutarm, {"/t", "/oout", "old"}, "", "a", bad,
       "", badescape, 10, {{"out", "keep"}}},
      {"bad escape in OldPatFile, /a", &mutarm, {"/a", "/oout", "old"}, "", "a", bad,
       "", badescape, 10, {{"out", "keep"}}},
      {"bad escape in OldPatFile, cycling, /t", &mutarm, {"/t", "/b1", "/oout", "old"}, "", "a",
       bad, "", badescape, 10, {{"out", "keep"}}},
      {"bad escape in NewPatFile, buffered, /t", &mutarm, {"/t", "/oout", "old", "new"}, "", "a",
       {{"old", "a\n"}, {"new", "X\n\\e\n"}, {"out", "keep"}},
       "", badescape, 10, {{"out", "keep"}}},
      {"bad escape, absent output stays absent", &mutarm, {"/t", "/onew.out", "old"}, "", "a", bad,
       "", badescape, 10, {{"new.out", absent}}},
      {"unreadable OldPatFile, /t", &mutarm, {"/t", "/oout", "."}, "", "a", bad,
       "", "Error when accessing Old String file.\r\n", 4, {{"out", "keep"}}},
      {"same file: refused before the patterns load", &mutarm, {"/t", "/iin", "/oin", "old"},
       "", "", bad, "", "Output file is also read by this run.\r\n", 3, {{"in", "ab"}}},
      {"output present and same file: same file first", &mutarm, {"/iout", "/oout", "old"}, "", "",
       bad, "", "Output file is also read by this run.\r\n", 3, {{"out", "keep"}}},
      // A NewPatFile line that fails in the middle of a cycling run ends it
      // with the output written so far.
      {"bad NewPatFile line mid-run, cycling, /t", &mutarm,
       {"/t", "/b1", "/iin", "/oout", "old", "new"}, "", "",
       {{"old", "a\nb\n"}, {"new", "X\n\\e\n"}, {"in", "aab"}, {"out", "keep"}}, "", badescape, 10,
       {{"out", "XX"}}},
      {"bad NewPatFile line mid-run, cycling, /a", &mutarm,
       {"/a", "/b1", "/iin", "/oout", "old", "new"}, "", "",
       {{"old", "a\nb\n"}, {"new", "X\n\\e\n"}, {"in", "aab"}, {"out", "keep"}}, "", badescape, 10,
       {{"out", "keepXX"}}},
  });
}

// A file that takes the output's name after the probe, while the patterns
// load, is not emptied: the file is created only when nothing is there.
// OldPatFile is a FIFO, so loadpats waits until the test has created the
// file; a run that probed after that refuses it in the same words.
TEST(MutarmCli, OutputThatAppearsWhilePatternsLoadIsKept) {
  tempdir dir;
  // Opening a FIFO for writing waits until a reader has it open. The shell's exec 3>old therefore
  // returns only once the program has opened OldPatFile, and this gives the test a known point in
  // the run without any change to the program.
  ASSERT_EQ(mkfifo(dir.file("old").c_str(), 0600), 0);
  // The steps must stay in this order. The program starts in the background and opens the FIFO;
  // the pause gives it time to find that no "out" exists; then "out" is created; only after that
  // does the pattern line arrive. Closing descriptor 3 gives the program the end of the file,
  // without which it would go on waiting for more lines. The final wait passes on the program's
  // exit code, and the timeout kills a run that hangs, so that the test fails instead of blocking.
  std::string script = std::string("cd \"$1\" && { timeout -s KILL 10 ") + mutarm.path +
                       " /oout old & exec 3>old; sleep 0.3; printf keep > out;"
                       " printf 'a\\n' >&3; exec 3>&-; wait $!; }";
  // The word after the script becomes $0, so the directory arrives as $1. Passing it as an
  // argument and quoting it there keeps a path with spaces in one piece.
  runresult r = runprog("/bin/sh", {"-c", script, "sh", dir.path}, "abc");
  EXPECT_EQ(r.code, 3);
  // This test calls runprog itself, so the banner has to be put in front of the message here. The
  // rows given to runcases hold the message alone.
  EXPECT_EQ(r.err, mutarm.banner + "Output file already present.\r\n");
  EXPECT_EQ(readfile(dir.file("out")), "keep");
}

// Builds the expected /m report for a run on the standard streams, where both names are shown as
// "con"; a run with /i or /o cannot use it as it stands. Nothing is put between the two parts, so
// patternlines must end with its own CR LF.
std::string report(const std::string& patternlines, const std::string& counts) {
  return "Input File: con\r\nOutput File: con\r\n" + patternlines + counts;
}

// The rows compare the report in both modes. Buffered runs name the pattern files as held in
// memory, while cycling runs give the number of passes over them instead; the counts that follow
// must be the same. The example has three patterns: /b2 makes it cycle, and /b3 is just enough to
// hold them.
TEST(MutarmCli, Report) {
  // The input "the cat and the dog" has 19 bytes and the output "a  and a " has 9. The four
  // replacements are "the" twice, "cat" and "dog". Neither text has a newline, so both line counts
  // are 0. A two-digit count takes one space from the padding, which keeps the second column in
  // place.
  const std::string examplecounts =
      "Bytes Read: 19            Bytes Written: 9\r\n"
      "Lines Read: 0             Lines Written: 0\r\n"
      "Total Number Replacements Performed: 4\r\n";
  // The new file covers both ways to get an empty replacement: its second line is empty, so "cat"
  // is removed, and it has no third line, so "dog" is removed too.
  const std::map<std::string, std::string> example = {{"old", "the\ncat\ndog\n"},
                                                      {"new", "a\n\n"}};
  const std::string input = "the cat and the dog";
  // In the row with "cat\n" the output is CR LF, yet Bytes Written is 1: the CR added by text mode
  // is not counted. The last row has empty input and still gets its report under /q, with exit
  // code 1 because nothing was replaced.
  runcases({
      {"buffered, both files", &mutarm, {"/m", "old", "new"}, "", input, example, "a  and a ",
       report("Old Pattern File: old\r\nNew Pattern File: new\r\n"
              "Pattern Files Buffered In Memory\r\n", examplecounts), 0, {}},
      {"buffered, no NewPatFile", &mutarm, {"/m", "old"}, "", "cat\n", example, "\r\n",
       report("Old Pattern File: old\r\nNew Pattern File: <none>\r\n"
              "Pattern File Buffered In Memory\r\n",
              "Bytes Read: 4             Bytes Written: 1\r\n"
              "Lines Read: 1             Lines Written: 1\r\n"
              "Total Number Replacements Performed: 1\r\n"), 0, {}},
      // A scan runs at five positions, the 'd' of 'and' included.
      {"cycling counts scans", &mutarm, {"/m", "/b2", "old", "new"}, "", input, example,
       "a  and a ",
       report("Old Pattern File: old\r\nNew Pattern File: new\r\n"
              "Total Number Pattern-File Cycles: 5\r\n", examplecounts), 0, {}},
      {"/B sets bufpats", &mutarm, {"/m", "/B2", "old", "new"}, "", input, example, "a  and a ",
       report("Old Pattern File: old\r\nNew Pattern File: new\r\n"
              "Total Number Pattern-File Cycles: 5\r\n", examplecounts), 0, {}},
      {"/q keeps the report", &mutarm, {"/q", "/m", "/b3", "old"}, "", "", example, "",
       report("Old Pattern File: old\r\nNew Pattern File: <none>\r\n"
              "Pattern File Buffered In Memory\r\n",
              "Bytes Read: 0             Bytes Written: 0\r\n"
              "Lines Read: 0             Lines Written: 0\r\n"
              "Total Number Replacements Performed: 0\r\n"), 1, {}},
  });
}

TEST(MutarmCli, ProgressLine) {
  // Three bytes with /p50: stepbytes is 1, so each step after the first
  // shows 50% more; the match of 'b' reads 'c' ahead.
  std::string bs = [](int n) { return std::string(size_t(n), '\b'); }(39);
  // Each value is followed by as many backspaces as it has characters, so the next one overwrites
  // it: 6 for "0 / 0%", 7 for "0 / 50%" and 8 for "1 / 100%". At the end 39 backspaces, 39 spaces
  // and 39 more backspaces wipe the line. The 39 is the label with its two spaces, 31, plus the 8
  // characters of the last value, so a change to the label or to the widest value changes it too.
  std::string line = "Number Matches / % Completed:  0 / 0%" + std::string(6, '\b') +
                     "0 / 50%" + std::string(7, '\b') + "1 / 100%" + std::string(8, '\b') +
                     "1 / 100%" + bs + std::string(39, ' ') + bs;
  // The input size is needed for a percentage, and a standard input stream does not give one in
  // advance. The second row therefore asks for /p50 on the same bytes and expects the same output
  // with nothing on standard error.
  runcases({
      {"named input", &mutarm, {"/p50", "/iin", "old", "new"}, "", "",
       {{"in", "abc"}, {"old", "b\n"}, {"new", "X\n"}}, "aXc", line, 0, {}},
      {"no line for standard input", &mutarm, {"/p50", "old", "new"}, "", "abc",
       {{"old", "b\n"}, {"new", "X\n"}}, "aXc", "", 0, {}},
  });
}

// A pattern file whose last line has no line end: the piece is no pattern,
// and the run says so after the progress line and before the report.
TEST(MutarmCli, LastLineWithoutLineEndIsReported) {
  const std::string oldwarn = "Last line of Old String file has no line end: not used.\r\n";
  const std::string newwarn = "Last line of New String file has no line end: not used.\r\n";
  const std::string bs(39, '\b');
  // An unused new piece leaves its old line without a replacement, so "colour" is removed and not
  // turned into "color". The warning depends on what is left after CR and the bytes from 0x1A on
  // are dropped: "\x1aq" and a lone CR both leave nothing, so that row expects no warning. The row
  // with 'Y' beside a single old line is silent as well, because that piece could not have been
  // used even with a line end.
  runcases({
      {"new file without line end strips", &mutarm, {"old", "new"}, "", "a colour",
       {{"old", "colour\n"}, {"new", "color"}}, "a ", newwarn, 0, {}},
      {"old file without line end", &mutarm, {"old", "new"}, "", "ab",
       {{"old", "a\nb"}, {"new", "X\nY\n"}}, "Xb", oldwarn, 0, {}},
      {"both, in order, before the report", &mutarm, {"/m", "old", "new"}, "", "b",
       {{"old", "b\nc"}, {"new", "Y"}}, "", oldwarn + newwarn + report("Old Pattern File: old\r\n"
       "New Pattern File: new\r\nPattern Files Buffered In Memory\r\n",
       "Bytes Read: 1             Bytes Written: 0\r\n"
       "Lines Read: 0             Lines Written: 0\r\n"
       "Total Number Replacements Performed: 1\r\n"), 0, {}},
      {"after the progress line", &mutarm, {"/p50", "/iin", "old"}, "", "",
       {{"in", "ab"}, {"old", "a\nz"}},
       "b", "Number Matches / % Completed:  0 / 0%" + std::string(6, '\b') + "1 / 50%" +
       std::string(7, '\b') + "1 / 100%" + bs + std::string(39, ' ') + bs + oldwarn, 0, {}},
      {"CR LF and 0x1A taken away first", &mutarm, {"old", "new"}, "", "a",
       {{"old", "a\r\n\x1aq"}, {"new", "b\r\n\r"}}, "b", "", 0, {}},
      {"cycling mode", &mutarm, {"/b1", "old", "new"}, "", "ab",
       {{"old", "a\nb\n"}, {"new", "X\nY"}}, "X", newwarn, 0, {}},
      {"a new piece past the old lines pairs with nothing", &mutarm, {"old", "new"}, "", "a",
       {{"old", "a\n"}, {"new", "X\nY"}}, "X", "", 0, {}},
      {"quiet", &mutarm, {"/q", "old", "new"}, "", "a colour",
       {{"old", "colour\n"}, {"new", "color"}}, "a ", "", 0, {}},
      {"a failed run does not warn", &mutarm, {"old", "new"}, "", "",
       {{"old", "\\e\n"}, {"new", "x"}}, "", "Illegal preprocessor string: \\e\r\n", 10, {}},
  });
}

// Expected warning for an old line that cannot match. Both numbers count from 1, and by is smaller
// than line because only an earlier pattern can take the match away. The words "a prefix of it"
// are also used when the two lines are equal.
std::string never(int line, int by) {
  return "Line " + std::to_string(line) + " of Old String file never matches: line " +
         std::to_string(by) + ", a prefix of it, comes first.\r\n";
}

// Expected warning for a cut line. The file argument is the word "Old" or "New", not a file name,
// and line is the number of the first piece, counted after any earlier pieces.
std::string cut(const std::string& file, int line) {
  return "Line " + std::to_string(line) + " of " + file +
         " String file is longer than /l allows: it was cut into pieces.\r\n";
}

// An old line that an earlier one begins (or equals) can never match: the
// run says which, after the input, by line number as the lines are
// counted (pieces and empty lines included), comparing the patterns after
// their escapes.
TEST(MutarmCli, LinesThatNeverMatchAreReported) {
  runcases({
      {"a list in natural order", &mutarm, {"old", "new"}, "", "var_10",
       {{"old", "var_1\nvar_10\n"}, {"new", "A\nB\n"}}, "A0", never(2, 1), 0, {}},
      {"longest first says nothing", &mutarm, {"old", "new"}, "", "var_10",
       {{"old", "var_10\nvar_1\n"}, {"new", "B\nA\n"}}, "B", "", 0, {}},
      {"an equal line", &mutarm, {"old"}, "", "b", {{"old", "a\nb\na\n"}}, "", never(3, 1), 0, {}},
      {"the lowest earlier prefix is named", &mutarm, {"old"}, "", "x",
       {{"old", "ab\na\nabc\n"}}, "x", never(3, 1), 1, {}},
      {"a later prefix shadows nothing", &mutarm, {"old"}, "", "x", {{"old", "abc\nab\na\n"}}, "x",
       "", 1, {}},
      {"empty lines keep their numbers and are no prefix", &mutarm, {"old"}, "", "x",
       {{"old", "\nab\n\nab\n"}}, "x", never(4, 2), 1, {}},
      {"escapes translated first", &mutarm, {"old"}, "", "x", {{"old", "\\x41\nAB\n"}}, "x",
       never(2, 1), 1, {}},
      {"/L compares the bytes as typed", &mutarm, {"/L", "old"}, "", "x",
       {{"old", "\\x41\nAB\n"}}, "x", "", 1, {}},
      {"cycling mode", &mutarm, {"/b1", "old"}, "", "x", {{"old", "b\na\nab\n"}}, "x",
       never(3, 2), 1, {}},
      {"five lines, then how many more, by line number", &mutarm, {"old"}, "", "x",
       {{"old", "a7\na\nab\na6\na5\nb\na4\na3\na2\na1\n"}}, "x",
       never(3, 2) + never(4, 2) + never(5, 2) + never(7, 2) + never(8, 2) +
           "2 more lines of Old String file never match.\r\n", 1, {}},
      {"pieces count as lines", &mutarm, {"/l5", "old"}, "", "x", {{"old", "abcdefg\nabc\n"}}, "x",
       cut("Old", 1) + never(3, 1), 1, {}},
      {"quiet", &mutarm, {"/q", "old"}, "", "x", {{"old", "a\na\n"}}, "x", "", 1, {}},
      {"a failed run says nothing", &mutarm, {"old"}, "", "x", {{"old", "a\na\n\\e\n"}}, "",
       "Illegal preprocessor string: \\e\r\n", 10, {}},
  });
}

// A line longer than /l allows is cut into pieces that count as lines;
// the first cut of each file is told, New String file's only where an old
// line pairs with it, and without translating it.
TEST(MutarmCli, CutLinesAreReported) {
  // With /l5 a line may have three bytes before its newline. "abcd" is one too long: its piece
  // matches as "abc", the fourth byte is lost, and 'x' still works as a pattern of its own. In the
  // same way "23456" gives "234", so "ab" becomes "1234". In the cycling row the cut new line
  // starts with an illegal escape, but no 'b' in the input asks for it, so the run succeeds and
  // only the cut is told.
  runcases({
      {"/l - 1 bytes before the newline is cut", &mutarm, {"/l5", "old"}, "", "abcx",
       {{"old", "abcd\nx\n"}}, "", cut("Old", 1), 0, {}},
      {"/l - 2 bytes fit", &mutarm, {"/l5", "old"}, "", "abc", {{"old", "abc\n"}}, "", "", 0, {}},
      {"CR dropped before the count", &mutarm, {"/l5", "old"}, "", "abc", {{"old", "abc\r\n"}}, "",
       "", 0, {}},
      {"only the first cut of a file", &mutarm, {"/l5", "old"}, "", "q",
       {{"old", "ab\nxyzwvu\nqrstuvwx\n"}}, "q", cut("Old", 2), 1, {}},
      {"a new line beside an old one", &mutarm, {"/l5", "old", "new"}, "", "ab",
       {{"old", "a\nb\n"}, {"new", "1\n23456\n"}}, "1234", cut("New", 2), 0, {}},
      {"a new line past the old lines", &mutarm, {"/l5", "old", "new"}, "", "a",
       {{"old", "a\n"}, {"new", "1\n23456\n"}}, "1", "", 0, {}},
      {"cycling mode, a new line never used nor translated", &mutarm, {"/b1", "/l5", "old", "new"},
       "", "a", {{"old", "a\nb\n"}, {"new", "1\n\\e234\n"}}, "1", cut("New", 2), 0, {}},
      {"quiet", &mutarm, {"/q", "/l5", "old"}, "", "q", {{"old", "abcdefg\n"}}, "q", "", 1, {}},
      {"a failed run says nothing", &mutarm, {"/l5", "old"}, "", "", {{"old", "abcdefg\n\\e\n"}},
       "", "Illegal preprocessor string: \\e\r\n", 10, {}},
  });
}

// The pattern files under each set of rules. Outside the DOS rules they
// are read whole: a last line needs no line end, a line is never cut
// (/l changes nothing but its own checks), a CR right before a LF is
// dropped and every other byte, a lone CR and 0x1A included, belongs to
// the line. Under the DOS rules they are text files, as before. Input and
// output are named files, so that the bytes are exact in both.
struct listcase {
  const char* name;
  std::vector<std::string> opts;
  std::string oldfile, newfile, input;
  std::string linuxout, linuxerr;
  std::string dosout, doserr;  // doserr in CR LF
  int linuxcode, doscode;
};

TEST(MutarmCli, PatternFilesUnderEachSetOfRules) {
  const std::string oldwarn = "Last line of Old String file has no line end: not used.\r\n";
  const std::string newwarn = "Last line of New String file has no line end: not used.\r\n";
  const std::string longline(2000, 'x');
  // clang-format off
  const listcase cases[] = {
      {"both files end in a line end", {}, "cat\ndog\n", "CAT\nDOG\n", "cat dog", "CAT DOG", "",
       "CAT DOG", "", 0, 0},
      {"OldPatFile without a last line end", {}, "cat\ndog", "CAT\nDOG\n", "cat dog",
       "CAT DOG", "", "CAT dog", oldwarn, 0, 0},
      {"NewPatFile without a last line end", {}, "cat\ndog\n", "CAT\nDOG", "cat dog",
       "CAT DOG", "", "CAT ", newwarn, 0, 0},
      {"neither, cycling mode", {"/b1"}, "cat\ndog", "CAT\nDOG", "cat dog", "CAT DOG", "",
       "CAT dog", oldwarn, 0, 0},
      {"a last line that is a CR", {}, "a\n\r", "1\n2\n", "a\rb", "12b", "", "1\rb", "", 0,
       0},
      {"a 2,000-byte line with the default /l", {}, longline + "\ny\n", "L\nY\n",
       longline + "y", "LY", "", "LL",
       cut("Old", 1) + never(2, 1), 0, 0},
      {"/l changes no output", {"/l5"}, "abcdefgh\n", "X\n", "abcdefgh", "X", "", "Xdh",
       cut("Old", 1), 0, 0},
      {"/l wraps to 0 and is refused", {"/l4294967296"}, "a\n", "X\n", "a", "",
       "Error allocating required buffers.\n", "", "Error allocating required buffers.\r\n", 4,
       4},
      {"CR LF lists", {}, "cat\r\ndog\r\n", "CAT\r\nDOG\r\n", "cat dog", "CAT DOG",
       "", "CAT DOG", "", 0, 0},
      {"CR LF lists without a last line end", {}, "cat\r\ndog", "CAT\r\nDOG", "cat dog",
       "CAT DOG", "", "CAT dog", oldwarn, 0, 0},
      {"a lone CR inside a line", {}, "a\rb\n", "X\n", "a\rb ab", "X ab", "", "a\rb X", "", 0,
       0},
      {"CR CR LF keeps one CR", {}, "a\r\r\n", "X\n", "a\ra", "Xa", "", "X\rX", "", 0, 0},
      {"a 0x1A inside a line", {}, "a\x1a" "b\nc\n", "X\nY\n", "a\x1a" "b c", "X Y", "",
       "a\x1a" "b c", oldwarn, 0, 1},
      {"a 0x1A inside a NewPatFile line", {}, "a\n", "X\x1aY\n", "a", "X\x1aY", "", "", newwarn, 0,
       0},
  };
  // clang-format on
  for (const bool dos : {false, true}) {
    std::vector<clicase> rows;
    for (const listcase& c : cases) {
      std::vector<std::string> args = c.opts;
      args.insert(args.end(), {"/iin", "/oout", "old", "new"});
      const std::string out = dos ? c.dosout : c.linuxout;
      const int code = dos ? c.doscode : c.linuxcode;
      rows.push_back({c.name,
                      dos ? &mutarm : &mutarmnobanner,
                      args,
                      "",
                      "",
                      {{"old", c.oldfile}, {"new", c.newfile}, {"in", c.input}},
                      "",
                      dos ? c.doserr : c.linuxerr,
                      code,
                      {{"out", code == 4 ? absent : out}}});
    }
    SCOPED_TRACE(dos ? "DOS" : "Linux");
    compatrules r(dos ? "dos" : nullptr);
    runcases(rows);
  }
}

// Every warning at once, in its place: after the input, before the report.
TEST(MutarmCli, WarningsComeInOrder) {
  runcases({
      {"cut, never, last lines, 0x1A, report", &mutarm, {"/m", "/l5", "old", "new"}, "",
       "abc\x1aZ", {{"old", "abcdefg\na\nab\nc"}, {"new", "123456\nx"}}, "123",
       cut("Old", 1) + cut("New", 1) + never(4, 3) +
           "Last line of Old String file has no line end: not used.\r\n"
           "Last line of New String file has no line end: not used.\r\n"
           "Standard input ended at a 0x1A byte: the bytes after it were not read.\r\n" +
           report("Old Pattern File: old\r\nNew Pattern File: new\r\n"
                  "Pattern Files Buffered In Memory\r\n",
                  "Bytes Read: 3             Bytes Written: 3\r\n"
                  "Lines Read: 0             Lines Written: 0\r\n"
                  "Total Number Replacements Performed: 1\r\n"),
       0, {}},
  });
}

}  // namespace

// A list long enough for its set-up to start threads, under a stack of
// 16 KiB (address randomisation off, so that every run is the same): the
// most bytes of environment under which the run ends is that of /bin/true
// given the same arguments, less a little. The first thread a process
// starts takes a few KiB of stack to bind its start, so it must not start
// below the set-up's deep frames.
TEST(MutarmCli, ALongListsThreadsStartHighOnASmallStack) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the frames of a debug or sanitizer build are larger";
#endif
  if (runprog("/bin/sh", {"-c", "setarch \"$(uname -m)\" -R true"}).code != 0)
    GTEST_SKIP() << "address randomisation cannot be turned off here";
  compatrules linux(nullptr);
  tempdir dir;
  std::string old;
  for (unsigned k = 0; k < 40000; k++) old += "key" + std::to_string(1000000 + k * 7919) + "end\n";
  ASSERT_GE(old.size(), size_t(512) << 10);
  writefile(dir.file("old"), old);
  writefile(dir.file("new"), "");
  writefile(dir.file("in"), "a key1000000end b\n");
  ASSERT_EQ(symlink(MUTARM_BIN, dir.file("m").c_str()), 0);
  ASSERT_EQ(symlink("/bin/true", dir.file("t").c_str()), 0);
  // Both under names of the same length, which the stack holds too.
  const std::string script =
      "cd \"$1\" || exit 9\n"
      "margin() {\n"
      "  lo=0 hi=16384\n"
      "  while [ $((hi - lo)) -gt 16 ]; do\n"
      "    mid=$(((lo + hi) / 2))\n"
      "    if PAD=$(head -c $mid /dev/zero | tr '\\0' x) setarch \"$(uname -m)\" -R \\\n"
      "        sh -c 'ulimit -s 16 && exec \"$@\" <in >/dev/null 2>&1' sh \"$@\" 2>/dev/null\n"
      "    then lo=$mid\n"
      "    else hi=$mid\n"
      "    fi\n"
      "  done\n"
      "  echo $lo\n"
      "}\n"
      "bare=$(margin ./t /q /iin /o/dev/null /t old new)\n"
      "list=$(margin ./m /q /iin /o/dev/null /t old new)\n"
      "echo $bare $list\n";
  runresult r = runprog("/bin/sh", {"-c", script, "sh", dir.path});
  ASSERT_EQ(r.code, 0) << r.err;
  unsigned long bare = 0, list = 0;
  ASSERT_EQ(sscanf(r.out.c_str(), "%lu %lu", &bare, &list), 2) << r.out;
  ASSERT_GT(bare, 1000u) << r.out;
  EXPECT_GE(list + 128, bare) << r.out;
}
