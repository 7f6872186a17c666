// The public API: every engine path against the step oracle, from several
// threads that share one list; push runs fed in pieces; failures returned.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/runopts.h"
#include "common/runseam.h"
#include "mutar/library.h"
#include "mutarm/multisearch.h"
#include "platform/memstream.h"
#include "platform/platform.h"
#include "reference/enginepaths.h"
#include "reference/listcase.h"
#include "reference/stepmulti.h"

namespace {

struct outcome {
  std::string out;
  runstats st;
};

// The step oracle over the same list and options.
outcome oracle(const std::vector<std::string>& olds, const std::vector<std::string>& news,
               const std::string& input, const runopts& o) {
  pattables t = listtables(olds, news);
  stream* in = smemory(input, 0);
  stream* out = smemoryout(0);
  outcome r;
  steprunmulti(in, out, o, t, r.st, nullptr);
  sflush(out);
  r.out = smemorybytes(out);
  sfree(in);
  sfree(out);
  return r;
}

std::string randomtext(std::mt19937& rng, size_t n) {
  static const char alphabet[] = {'a', 'b', '\n', '\0'};
  std::string s;
  for (size_t i = 0; i < n; i++) s += alphabet[rng() % 4];
  return s;
}

// Every path of the table, each over one list shared by four threads,
// each thread running its own inputs and options against the oracle.
TEST(Library, EveryEnginePathFromThreadsAgainstOracle) {
  const std::vector<std::string> olds = {"ab", "a\n", "b", "aab\nb", "\nab\0a", "ba"};
  const std::vector<std::string> news = {"X", "", "YY", "z", "\n"};
  std::vector<patternpair> pairs;
  for (size_t i = 0; i < olds.size(); i++)
    pairs.push_back({olds[i], i < news.size() ? std::string_view(news[i]) : "", i < news.size()});
  for (const enginepath& path : enginepaths()) {
    SCOPED_TRACE(path.name);
    patternlist l;
    ASSERT_EQ(makelist(pairs, l, &path.prm).fault, runok);
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < 4; k++)
      threads.emplace_back([&, k] {
        std::mt19937 rng(k + 1);
        for (int i = 0; i < 60 && failures[k].empty(); i++) {
          std::string input = randomtext(rng, rng() % 40);
          runopts o;
          switch (rng() % 4) {
            case 1: o.endON = true, o.endpos = rng() % 30; break;
            case 2: o.limitON = true, o.maxreps = rng() % 4; break;
            case 3: o.maxrepsON = true, o.maxcycles = rng() % 6; break;
          }
          if (rng() % 3 == 0) o.startON = true, o.startpos = rng() % 20;
          outcome want = oracle(olds, news, input, o);
          engineopts e = engineoptsfrom(o, nullptr, true);
          e.blocksize = 1 + rng() % 8;
          std::string out;
          runstats st;
          runstatus s = replacein(l, input, out, e, st);
          if (s.fault != runok || out != want.out || st.numreps != want.st.numreps ||
              st.bytesread != want.st.bytesread || st.numcycles != want.st.numcycles)
            failures[k] = showcase(path.name, patlist(olds), input, o);
        }
      });
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
  }
}

// A push run gives the bytes and counters of a whole run, whatever the
// pieces it is fed in.
TEST(Library, PushRunInPieces) {
  patternlist one, many;
  ASSERT_EQ(makelist({{"ab", "X"}}, one).fault, runok);
  ASSERT_EQ(makelist({{"ab", "X"}, {"b\n", ""}, {"aab", "Q"}}, many).fault, runok);
  std::mt19937 rng(7);
  for (const patternlist* l : {&one, &many}) {
    for (int i = 0; i < 40; i++) {
      std::string input = randomtext(rng, rng() % 300);
      engineopts o;
      if (i % 3 == 1) o.endON = true, o.endpos = rng() % 200;
      std::string want;
      runstats wantst;
      ASSERT_EQ(replacein(*l, input, want, o, wantst).fault, runok);
      for (size_t piece : {1, 2, 7}) {
        SCOPED_TRACE(testing::Message() << "case " << i << ", pieces of " << piece);
        std::string got;
        pushhandle p = pushstart(*l, stringsink(got), o);
        for (size_t at = 0; at < input.size(); at += piece) {
          size_t n = std::min(piece, input.size() - at);
          ASSERT_EQ(pushfeed(*p, reinterpret_cast<const unsigned char*>(input.data()) + at, n)
                        .fault,
                    runok);
        }
        runstats st;
        ASSERT_EQ(pushfinish(*p, st).fault, runok);
        EXPECT_EQ(got, want);
        EXPECT_EQ(st.bytesread, wantst.bytesread);
        EXPECT_EQ(st.numreps, wantst.numreps);
      }
    }
  }
}

// Failures come back as statuses: the run stops, its output so far kept.
// Lines left uncounted (linecountON false: the caller shows no line
// counts) change nothing else: the output and the other counters are those
// of a counted run, and line bounds still hold, whether the run is split or
// one pass.
TEST(Library, UncountedLinesChangeNothingElse) {
  patternlist one, many;
  ASSERT_EQ(makelist({{"b\n", "X\n"}}, one).fault, runok);
  ASSERT_EQ(makelist({{"ab", "X\n"}, {"b\n", ""}, {"aab", "Q"}}, many).fault, runok);
  std::mt19937 rng(11);
  for (const patternlist* l : {&one, &many}) {
    for (int i = 0; i < 60; i++) {
      SCOPED_TRACE(testing::Message() << "case " << i << (l == &one ? ", one pattern" : ""));
      std::string input = randomtext(rng, rng() % 3000);
      engineopts counted;
      counted.countcyclesON = true;
      counted.linesON = i % 3 != 0;
      if (i % 3 == 1) counted.startON = true, counted.startpos = 1 + rng() % 40;
      if (i % 3 == 2) counted.endON = true, counted.endpos = rng() % 40;
      counted.split = {1 + rng() % 200, 1, 1 + rng() % 6, 1 + unsigned(rng() % 3), true};
      engineopts uncounted = counted;
      uncounted.linecountON = false;
      std::string want, got;
      runstats wantst, st;
      ASSERT_EQ(replacein(*l, input, want, counted, wantst).fault, runok);
      ASSERT_EQ(replacein(*l, input, got, uncounted, st).fault, runok);
      EXPECT_EQ(got, want);
      EXPECT_EQ(st.bytesread, wantst.bytesread);
      EXPECT_EQ(st.byteswritten, wantst.byteswritten);
      EXPECT_EQ(st.numreps, wantst.numreps);
      EXPECT_EQ(st.numcycles, wantst.numcycles);
      EXPECT_EQ(st.linesread, 0u);
      EXPECT_EQ(st.lineswritten, 0u);
    }
  }
}

TEST(Library, FailuresAreStatuses) {
  patternlist l;
  EXPECT_EQ(makelist({{"", "x"}}, l).fault, runnopattern);
  ASSERT_EQ(makelist({{"ab", "X"}}, l).fault, runok);
  bytesink refusing{nullptr, [](void*, const unsigned char*, size_t) { return false; }};
  memoryinput m{reinterpret_cast<const unsigned char*>("xxabyy"), 6};
  runstats st;
  EXPECT_EQ(runlist(l, memorysource(m), refusing, engineopts{}, st).fault, runwritefailed);
  bytesource failing{nullptr, [](void*, unsigned char*, size_t) -> int64_t { return -1; }};
  std::string out;
  EXPECT_EQ(runlist(l, failing, stringsink(out), engineopts{}, st).fault, runreadfailed);
  // Cycling mode: the illegal escape shows when a match first uses it.
  patternlist cyc;
  filerules rules;
  rules.bufpats = 1;
  std::string_view news = "A\n\\q\n";
  ASSERT_EQ(imagelist("a\nb\n", &news, rules, cyc).fault, runok);
  out.clear();
  runstatus s = replacein(cyc, "aab", out, engineopts{}, st);
  EXPECT_EQ(s.fault, runbadescape);
  EXPECT_EQ(s.text, "\\q");
  EXPECT_EQ(out, "AA");
  std::string bytes;
  EXPECT_EQ(unescape("\\x41\\n", bytes).fault, runok);
  EXPECT_EQ(bytes, "A\n");
  EXPECT_EQ(unescape("\\xZZ", bytes).fault, runbadescape);
}

// A list read from two file images: each line whole by default, a CR
// right before its LF dropped and a last line without a line end used;
// under dosON the lines are cut at strsize and a last line without a line
// end is no pattern.
TEST(Library, FileRulesReadLinesWholeUnlessDos) {
  const std::string_view news = "X\r\nY";
  for (bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "dosON" : "default");
    filerules rules;
    rules.strsize = 5;
    rules.dosON = dos;
    patternlist l;
    ASSERT_EQ(imagelist("abcdef\r\nb", &news, rules, l).fault, runok);
    std::string out;
    runstats st;
    ASSERT_EQ(replacein(l, "abcdef b", out, engineopts{}, st).fault, runok);
    // Under dosON the patterns are "abc", "ef\r" (the images are taken byte
    // for byte) and no "b"; the one replacement is "X\r".
    EXPECT_EQ(out, dos ? "X\rdef b" : "X Y");
    EXPECT_EQ(notesof(l).oldcutline, dos ? 1u : 0u);
    EXPECT_EQ(notesof(l).oldtailunused, dos);
    EXPECT_EQ(notesof(l).newtailunused, dos);
  }
}

}  // namespace
