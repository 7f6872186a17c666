#include "mutar/library.h"
#include "reference/streamrun.h"
#include "mutarm/multirun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/testutil.h"

namespace {

const char* const nofile = "<none>";  // no NewPatFile

struct counts {
  uint64_t bytesread, byteswritten, linesread, lineswritten, numreps, numcycles;
  bool operator==(const counts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const counts& c) {
  return os << "{read " << c.bytesread << ", written " << c.byteswritten << ", lines "
            << c.linesread << "/" << c.lineswritten << ", reps " << c.numreps << ", cycles "
            << c.numcycles << "}";
}

struct runcase {
  const char* name;
  std::string oldfile;
  std::string newfile;  // nofile: none
  std::string input;
  std::function<void(runopts&)> opts;
  std::string output;
  counts want;
};

struct result {
  std::string output;
  counts got;
};

// Loads the pattern files and runs the engine from a named input file to a
// named output file, as the program does.
result run(const std::string& oldfile, const std::string& newfile, const std::string& input,
           const runopts& o) {
  tempdir dir;
  writefile(dir.file("old"), oldfile);
  writefile(dir.file("in"), input);
  stream* oldfs = sopen(dir.file("old").c_str(), "rt");
  stream* newfs = nullptr;
  if (newfile != nofile) {
    writefile(dir.file("new"), newfile);
    newfs = sopen(dir.file("new").c_str(), "rt");
  }
  stream* in = sopen(dir.file("in").c_str(), "rb");
  stream* out = sopen(dir.file("out").c_str(), "wb");
  pattables t;
  EXPECT_EQ(loadpats(oldfs, newfs, o, t).fault, patok);
  runstats st;
  runmulti(in, out, o, t, st, nullptr);
  sclose(out);
  sclose(in);
  sclose(oldfs);
  if (newfs) sclose(newfs);
  return {readfile(dir.file("out")),
          {st.bytesread, st.byteswritten, st.linesread, st.lineswritten, st.numreps,
           st.numcycles}};
}

void none(runopts&) {}

// Each case runs in buffered mode and, with /b1, in cycling mode: the output
// and every counter must be the same.
void runcases(const std::vector<runcase>& cases) {
  for (const runcase& c : cases) {
    for (uint16_t bufpats : {uint16_t(10), uint16_t(1)}) {
      SCOPED_TRACE(std::string(c.name) + (bufpats == 1 ? ", cycling" : ", buffered"));
      runopts o;
      o.strsize = 1000;
      o.reportON = true;  // the scans are counted for the report
      c.opts(o);
      o.bufpats = bufpats;
      result r = run(c.oldfile, c.newfile, c.input, o);
      EXPECT_EQ(r.output, c.output);
      EXPECT_EQ(r.got, c.want);
    }
  }
}

TEST(Multirun, WorkedExamples) {
  runcases({
      // 'cat' reads ahead to 'b' and fails; 'ca' matches from the window.
      // At the second 'c' the match reads once more and finds the end.
      {"cat and ca", "cat\nca\n", "dog\nX\n", "cab cat", none, "Xb dog", {7, 6, 1, 1, 2, 2}},
      {"cat and ca, /n1", "cat\nca\n", "dog\nX\n", "cab cat",
       [](runopts& o) { o.limitON = true; o.maxreps = 1; }, "Xb cat", {7, 6, 1, 1, 1, 1}},
      {"first pattern reads the whole input and fails", "abcdefgX\nab\n", "1\n2\n", "abcdefgh",
       none, "2cdefgh", {8, 7, 1, 1, 1, 1}},
      // The empty second line strips 'cat', the missing third strips 'dog';
      // a scan runs at five positions, the 'd' of 'and' included.
      {"empty and missing replacements strip", "the\ncat\ndog\n", "a\n\n",
       "the cat and the dog", none, "a  and a ", {19, 9, 1, 1, 4, 5}},
      // At byte 1 'abc' reads to byte 3 and fails; at byte 2 bytesread is
      // 3, past the end bound, so 'b' passes without a scan.
      {"look-ahead past the end bound", "abc\nbx\n", "1\n2\n", "abxy",
       [](runopts& o) { o.endON = true; o.endpos = 2; }, "abxy", {4, 4, 1, 1, 0, 1}},
      // 'bx' on line 1 pairs with the first replacement line.
      {"bx alone pairs with line 1", "bx\n", "1\n2\n", "abxy",
       [](runopts& o) { o.endON = true; o.endpos = 2; }, "a1y", {4, 3, 1, 1, 1, 1}},
      {"bx on line 2 after an empty line", "\nbx\n", "1\n2\n", "abxy",
       [](runopts& o) { o.endON = true; o.endpos = 2; }, "a2y", {4, 3, 1, 1, 1, 1}},
  });
}

TEST(Multirun, EdgeCases) {
  auto lines = [](runopts& o) { o.linesON = o.startON = true; o.startpos = 3; };
  runcases({
      {"empty input", "a\n", "X\n", "", none, "", {0, 0, 0, 0, 0, 0}},
      {"input ends inside a partial match", "abcd\n", "X\n", "abca", none, "abca",
       {4, 4, 1, 1, 0, 2}},
      {"no overlapping matches", "aa\n", "X\n", "aaa", none, "Xa", {3, 2, 1, 1, 1, 2}},
      {"replacements are not rescanned", "a\n", "aa\n", "aaa", none, "aaaaaa",
       {3, 6, 1, 1, 3, 3}},
      {"longer pattern fails at the end, later one matches", "abc\nb\n", "X\nY\n", "ab", none,
       "aY", {2, 2, 1, 1, 1, 2}},
      {"first match wins over a later longer one", "a\nab\n", "X\nY\n", "ab", none, "Xb",
       {2, 2, 1, 1, 1, 1}},
      {"newlines only", "a\n", "X\n", "\n\n", none, "\n\n", {2, 2, 3, 3, 0, 0}},
      {"line range", "c\n", "X\n", "c\nac\ncd\n", lines, "c\nac\nXd\n", {8, 8, 4, 4, 1, 1}},
      {"byte range start", "a\n", "X\n", "aaaa",
       [](runopts& o) { o.startON = true; o.startpos = 3; }, "aaXX", {4, 4, 1, 1, 2, 2}},
      {"cap of 0", "a\n", "X\n", "aa", [](runopts& o) { o.limitON = true; }, "aa",
       {2, 2, 1, 1, 0, 0}},
      // linesread counts the newline as it enters the window, lineswritten
      // never sees it.
      {"pattern holding a newline", "a\\nb\n", "X\n", "a\nb\n", none, "X\n",
       {4, 2, 3, 2, 1, 1}},
      {"NUL and 0xFF", "\\O\\xff\n", "\\r\n", std::string("a\0\xff" "b", 4), none, "a\rb",
       {4, 3, 1, 1, 1, 1}},
      {"a CR in a named input is a byte of its own", "\\r\n", "\n", "a\r\n", none, "a\n",
       {3, 2, 2, 2, 1, 1}},
      {"empty old line is never tried", "\n", "X\n", "\n", none, "\n", {1, 1, 2, 2, 0, 0}},
  });
}

// numcycles counts every scan, with or without a match; once it reaches the
// /N# limit no further scan runs and the rest passes unchanged.
TEST(Multirun, CycleLimit) {
  auto limit = [](uint32_t n) {
    return [n](runopts& o) { o.maxrepsON = true; o.maxcycles = n; };
  };
  runcases({
      {"/N0 scans nothing", "a\n", "X\n", "aaa", limit(0), "aaa", {3, 3, 1, 1, 0, 0}},
      {"/N1", "a\n", "X\n", "aaa", limit(1), "Xaa", {3, 3, 1, 1, 1, 1}},
      {"/N2", "a\n", "X\n", "aaa", limit(2), "XXa", {3, 3, 1, 1, 2, 2}},
      {"a failed scan counts", "ab\n", "X\n", "acab", limit(1), "acab", {4, 4, 1, 1, 0, 1}},
      {"unscanned bytes do not count", "a\n", "X\n", "bbab", limit(1), "bbXb",
       {4, 4, 1, 1, 1, 1}},
  });
}

TEST(Multirun, CyclingIllegalReplacementEndsRunKeepingOutput) {
  tempdir dir;
  writefile(dir.file("old"), "a\nb\n");
  writefile(dir.file("new"), "X\n\\e\n");
  writefile(dir.file("in"), "aab");
  runopts o;
  o.bufpats = 1;
  // The streams stay open when the run ends; held here, they are still
  // reachable when the leak check runs at the child's exit.
  stream* oldfs = nullptr;
  stream* newfs = nullptr;
  stream* in = nullptr;
  stream* out = nullptr;
  auto go = [&] {
    oldfs = sopen(dir.file("old").c_str(), "rt");
    newfs = sopen(dir.file("new").c_str(), "rt");
    pattables t;
    EXPECT_EQ(loadpats(oldfs, newfs, o, t).fault, patok);
    out = sopen(dir.file("out").c_str(), "wb");
    ssetbuf(out, 0);  // the test program does not write out buffers at exit
    runstats st;
    in = sopen(dir.file("in").c_str(), "rb");
    runmulti(in, out, o, t, st, nullptr);
  };
  EXPECT_EXIT(go(), testing::ExitedWithCode(10), "^Illegal preprocessor string: \\\\e\r\n$");
  EXPECT_EQ(readfile(dir.file("out")), "XX");
}

TEST(Multirun, FailedReadOrWriteAborts) {
  tempdir dir;
  writefile(dir.file("old"), "a\n");
  writefile(dir.file("in"), "abc");
  runopts o;
  auto go = [&](const std::string& in, const std::string& out) {
    stream* oldfs = sopen(dir.file("old").c_str(), "rt");
    pattables t;
    EXPECT_EQ(loadpats(oldfs, nullptr, o, t).fault, patok);
    stream* os = sopen(out.c_str(), "wb");
    ssetbuf(os, 0);
    runstats st;
    stream* is = sopen(in.c_str(), "rb");
    runmulti(is, os, o, t, st, nullptr);
  };
  EXPECT_EXIT(go(dir.file("in"), "/dev/full"), testing::ExitedWithCode(3),
              "^I/O error. Aborting.\r\n$");
  EXPECT_EXIT(go(dir.path, dir.file("out")), testing::ExitedWithCode(3),
              "^I/O error. Aborting.\r\n$");
}

TEST(Multirun, ProgressCountsEveryByteRead) {
  // Four bytes read: a step of three bytes is passed once, one of four
  // never.
  patternlist l;
  ASSERT_EQ(imagelist("ab\n", nullptr, filerules{}, l).fault, runok);
  for (uint64_t stepbytes : {3u, 4u}) {
    SCOPED_TRACE(stepbytes);
    uint64_t steps = 0;
    engineopts o;
    o.progress = {stepbytes,
                  [](void* c, uint64_t n, uint64_t) { *static_cast<uint64_t*>(c) += n; }, &steps};
    std::string out;
    runstats st;
    ASSERT_EQ(replacein(l, "xaby", out, o, st).fault, runok);
    EXPECT_EQ(steps, stepbytes == 3 ? 1u : 0u);
    EXPECT_EQ(st.bytesread, 4u);
  }
}

}  // namespace
