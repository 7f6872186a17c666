// The block multi-pattern engine against the step-by-step oracle: same
// output bytes, counters and progress writes, whatever the block size.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "reference/streamrun.h"
#include "mutarm/multirun.h"
#include "platform/platform.h"
#include "reference/enginepaths.h"
#include "reference/listcase.h"
#include "reference/memrun.h"
#include "reference/oraclerun.h"
#include "tests/testutil.h"

namespace {

memoutcome runengine(bool reference, const std::string& input, const runopts& o, pattables t,
                     uint64_t stepbytes, size_t blocksize) {
  return multimem(reference, input, runsetup{o, stepbytes, 3, blocksize, splitparams{}}, t);
}

// Every path of the shared table.
const std::span<const enginepath> paths = enginepaths();

memoutcome runpath(const listsearch& s, const std::string& input, const runopts& o, pattables t,
                   uint64_t stepbytes, size_t blocksize) {
  return multimem(false, input, runsetup{o, stepbytes, 3, blocksize, splitparams{}}, t, &s);
}

TEST(MultirunOracle, MatchesStepOracleOnRandomRuns) {
  std::mt19937 rng(1215);
  const std::string alphabet("ab\n\0", 4);
  const size_t blocks[] = {1, 2, 7, 0};
  for (int i = 0; i < 8000; i++) {
    std::vector<std::string> olds, news;
    for (size_t n = 1 + rng() % 4; n > 0; n--) olds.push_back(randomtext(rng, 4, alphabet));
    for (size_t n = rng() % 5; n > 0; n--) news.push_back(randomtext(rng, 2, alphabet));
    std::string input = randomtext(rng, i % 10 == 0 ? 300 : 40, i % 2 ? alphabet : "ab");
    runopts o = randomranges(rng);
    if (rng() % 4 == 0) {
      o.maxrepsON = true;
      o.maxcycles = rng() % 8;
    }
    uint64_t stepbytes = rng() % 3 == 0 ? 0 : 1 + rng() % 9;
    size_t block = blocks[i % 4];
    pattables t = listtables(olds, news);
    listsearch s;
    preparesearch(s, t, paths[i % paths.size()].prm);
    std::string want = describe(runengine(true, input, o, t, stepbytes, 1));
    std::string got = describe(runpath(s, input, o, t, stepbytes, block));
    if (want != got) {
      ADD_FAILURE() << showcase(paths[i % paths.size()].name, olds, input, o) << ", step of "
                    << stepbytes << " bytes, reads of " << block << "\n  want " << want
                    << "\n  got  " << got;
      break;
    }
  }
}

// /p on an input whose length reads as 0 (a pipe) steps at every byte. A
// step then looks no further than the next threshold, through the automaton
// for a short list and through the trie alone for a list too large for it;
// over inputs of many steps and blocks that must still give the oracle's
// output, counters and progress bytes.
TEST(MultirunOracle, StepOfOneByteOverLongInputs) {
  std::mt19937 rng(9);
  // Patterns over every byte value make an automaton too large to build.
  std::vector<std::string> filler;
  for (int k = 0; k < 3000; k++) {
    std::string p(6, '\0');
    for (char& c : p) c = char(rng() % 256);
    filler.push_back(p);
  }
  const size_t blocks[] = {7, 300, 0};
  for (int i = 0; i < 40; i++) {
    std::vector<std::string> olds, news;
    for (size_t n = 1 + rng() % 4; n > 0; n--) olds.push_back(randomtext(rng, 6, "ab"));
    if (i % 4 == 0) olds = {"abbbab", "bbbbba"};
    if (i % 2) olds.insert(olds.end(), filler.begin(), filler.end());
    for (size_t n = rng() % 5; n > 0; n--) news.push_back(randomtext(rng, 2, "ab\n"));
    std::string input = randomtext(rng, 4000, i % 3 ? "ab\n" : "aab");
    runopts o = randomlongranges(rng, true);
    size_t block = blocks[i % 3];
    pattables t = listtables(olds, news);
    std::string want = describe(runengine(true, input, o, t, 1, 1));
    std::string got = describe(runengine(false, input, o, t, 1, block));
    EXPECT_EQ(want, got) << "case " << i << " olds " << olds.size() << " block " << block;
    if (HasFailure()) break;
  }
}

// Thresholds near patterns of hundreds of bytes: the look-ahead of a
// window is worked out in one pass over it, following the earliest attempt
// still reading and its failure links. Each list stresses one part of it:
// attempts that read almost a whole long pattern at every position, a
// match whose attempt reads on through an earlier, longer pattern (and
// the positions inside long matches, which are no attempts), periodic
// patterns with long failure chains. Progress steps of 1 to 100 bytes,
// range bounds, caps and cycle limits, under reads of many sizes.
TEST(MultirunOracle, LongPatternsWithThresholds) {
  std::mt19937 rng(1803);
  auto as = [](size_t n, const char* tail) { return std::string(n, 'a').append(tail); };
  std::string ab60;
  for (int k = 0; k < 60; k++) ab60 += "ab";
  struct listcase {
    const char* name;
    std::vector<std::string> olds;
    std::string alphabet;  // of the input, its first byte most often
  };
  const listcase lists[] = {
      {"two long lines that fail at their ends", {as(300, "b"), as(299, "c")}, "aaaaabc"},
      {"a long line before its one-byte prefix", {as(200, "b"), "a"}, "aaaab\n"},
      {"long matches among long attempts",
       {as(150, ""), as(100, "b"), std::string("b").append(50, 'a')},
       "aaaaaab\n"},
      {"periodic", {ab60 + "c", ab60.substr(40), "b", ab60.substr(1) + "\n"}, "abc\n"},
  };
  const size_t blocks[] = {7, 300, 0};
  const uint64_t steps[] = {0, 1, 7, 100};
  for (int i = 0; i < 48; i++) {
    const listcase& l = lists[i % std::size(lists)];
    std::string input;
    for (size_t n = 1000 + rng() % 2000; n > 0; n--)
      input += l.alphabet[rng() % 4 ? 0 : rng() % l.alphabet.size()];
    std::vector<std::string> news;
    for (size_t n = rng() % 4; n > 0; n--) news.push_back(randomtext(rng, 2, "ab\n"));
    runopts o = randomlongranges(rng, true);
    uint64_t stepbytes = steps[(i / 4) % 4];
    size_t block = blocks[i % 3];
    pattables t = listtables(l.olds, news);
    std::string want = describe(runengine(true, input, o, t, stepbytes, 1));
    std::string got = describe(runengine(false, input, o, t, stepbytes, block));
    EXPECT_EQ(want, got) << l.name << ", case " << i << ", step " << stepbytes << ", block "
                         << block << ", end " << o.endON << ":" << o.endpos << " lines "
                         << o.linesON << " cap " << o.limitON << ":" << o.maxreps << " cycles "
                         << o.maxrepsON << ":" << o.maxcycles;
    if (HasFailure()) break;
  }
}

// A list of the exhaustive sweeps: its name, old and new patterns.
struct sweeplist {
  const char* name;
  std::vector<std::string> olds, news;
};

// Every input of up to 5 bytes over a, b, newline and NUL, against a fixed
// table of pattern lists and option sets, under every engine path and
// reads of 1, 2, 7 bytes and whole: the engine must give the oracle's
// output, counters, progress bytes and cycles. Inputs of 6 to 8 bytes run
// the two lists whose order decides the winner, without options, read
// whole: the full table over them would take minutes. Sanitizer builds
// take inputs of up to 3 and 5 bytes and two read sizes.
TEST(MultirunOracle, EveryShortInput) {
  const std::string alphabet("ab\n\0", 4);
  const size_t fulltable = SLOWBUILD ? 3 : 5, longest = SLOWBUILD ? 5 : 8;
  const sweeplist lists[] = {
      {"a before ab", {"a", "ab"}, {"X", "YZ"}},
      {"ab before a", {"ab", "a"}, {"X", ""}},
      {"duplicates", {"ab", "ab", "b"}, {"1", "2", "3"}},
      {"one-byte patterns", {"\n", std::string(1, '\0')}, {"N", "\n\n"}},
      {"empty lines", {"", "ba", ""}, {"E", "B", "F"}},
      {"a prefix of a later one", {"ab", "aba", "b\n"}, {"P", "Q"}},
      {"failed attempts that read far ahead", {"aab\n", "ba"}, {"L", "S"}},
      {"one pattern among empty lines", {"", "aba", ""}, {"1", "2"}},
  };
  struct optcase {
    const char* name;
    runopts o;
    uint64_t stepbytes;
  };
  // Every set but the last counts the scans (the report wants them).
  auto opts = [](auto set) {
    runopts o;
    o.reportON = true;
    set(o);
    return o;
  };
  const optcase options[] = {
      {"plain", opts([](runopts&) {}), 0},
      {"/s3", opts([](runopts& o) { o.startON = true, o.startpos = 3; }), 0},
      {"/S2", opts([](runopts& o) { o.startON = true, o.startpos = 2, o.linesON = true; }), 0},
      {"/e3", opts([](runopts& o) { o.endON = true, o.endpos = 3; }), 0},
      {"/E1", opts([](runopts& o) { o.endON = true, o.endpos = 1, o.linesON = true; }), 0},
      {"/n1", opts([](runopts& o) { o.limitON = true, o.maxreps = 1; }), 0},
      {"/N2", opts([](runopts& o) { o.maxrepsON = true, o.maxcycles = 2; }), 0},
      {"/p, a step a byte", opts([](runopts&) {}), 1},
      {"/p in steps of 2, /e4", opts([](runopts& o) { o.endON = true, o.endpos = 4; }), 2},
      {"no report", runopts{}, 0},
  };
  std::vector<std::string> inputs{""};
  for (size_t from = 0; inputs[from].size() < longest; from++)
    for (char c : alphabet) inputs.push_back(inputs[from] + c);
  auto compare = [&](const pattables& t, const listsearch& s, const char* what,
                     const std::string& input, const optcase& oc, size_t block,
                     const std::string& want) {
    std::string got = describe(runpath(s, input, oc.o, t, oc.stepbytes, block));
    if (got == want) return true;
    ADD_FAILURE() << showcase(what, t.oldpats, input, oc.o) << ", " << oc.name << ", reads of "
                  << block << "\n  want " << want << "\n  got  " << got;
    return false;
  };
  for (const sweeplist& l : lists) {
    pattables t = listtables(l.olds, l.news);
    std::vector<listsearch> prepared(paths.size());
    for (size_t k = 0; k < paths.size(); k++) preparesearch(prepared[k], t, paths[k].prm);
    for (const optcase& oc : options) {
      for (const std::string& input : inputs) {
        if (input.size() > fulltable) break;
        std::string want = describe(runengine(true, input, oc.o, t, oc.stepbytes, 1));
        for (size_t k = 0; k < paths.size(); k++)
          for (size_t block : {size_t(1), size_t(2), size_t(7), size_t(0)}) {
            if (SLOWBUILD && (block == 2 || block == 7)) continue;
            if (!compare(t, prepared[k], (std::string(l.name) + ", " + paths[k].name).c_str(),
                         input, oc, block, want))
              return;
          }
      }
    }
  }
  for (const sweeplist& l : {lists[0], lists[1]}) {
    pattables t = listtables(l.olds, l.news);
    listsearch s;
    preparesearch(s, t);
    for (const std::string& input : inputs) {
      if (input.size() <= fulltable) continue;
      std::string want = describe(runengine(true, input, options[0].o, t, 0, 1));
      if (!compare(t, s, l.name, input, options[0], 0, want)) return;
    }
  }
}

}  // namespace

namespace {

memoutcome runsplit(const listsearch& s, const std::string& input, const runopts& o, pattables t,
                    const splitparams& split) {
  // A block of 8 bytes holds these inputs whole, as the default block
  // would, without allocating the default one for every chunk.
  return memrun(input, 0, 0, 3, [&](stream* in, stream* out, runstats& st, progline* pl) {
    runprepared(s, in, out, o, t, st, pl, 8, split);
  });
}

// A split run cuts where no winning match crosses and runs the chunks one
// after the other; over every chunk target from one byte and reaches of 1
// and 3 bytes, its boundaries fall beside matches, between overlapping
// occurrences, inside runs that must be merged and next to the input's
// ends, under every engine path. The output and every counter must be the
// oracle's. (The threads are splitrun_test's.) Sanitizer builds take
// inputs of up to 3 bytes.
TEST(MultirunOracle, SplitRunsOfEveryShortInput) {
  const std::string alphabet("ab\n", 3);
  const size_t longest = SLOWBUILD ? 3 : 5;
  const sweeplist lists[] = {
      {"a before ab", {"a", "ab"}, {"X", "YZ"}},
      {"ab before a", {"ab", "a"}, {"X", ""}},
      {"overlapping occurrences", {"aa", "b\nb"}, {"1", "22"}},
      {"failed attempts that read far ahead", {"aab\n", "ba"}, {"L", "S"}},
      {"one pattern among empty lines", {"", "aba", ""}, {"1", "2"}},
  };
  std::vector<std::string> inputs{""};
  for (size_t from = 0; inputs[from].size() < longest; from++)
    for (char c : alphabet) inputs.push_back(inputs[from] + c);
  runopts o;
  o.reportON = true;
  for (const sweeplist& l : lists) {
    pattables t = listtables(l.olds, l.news);
    std::vector<listsearch> prepared(paths.size());
    for (size_t k = 0; k < paths.size(); k++) preparesearch(prepared[k], t, paths[k].prm);
    for (const std::string& input : inputs) {
      std::string want = describe(runengine(true, input, o, t, 0, 1));
      for (size_t k = 0; k < paths.size(); k++)
        for (uint64_t chunk = 1; chunk <= input.size(); chunk++)
          for (uint64_t reach : {1, 3}) {
            splitparams split{chunk, 1, reach, 0, false};
            std::string got = describe(runsplit(prepared[k], input, o, t, split));
            if (got == want) continue;
            ADD_FAILURE() << l.name << ", " << paths[k].name << ", chunk " << chunk << ", reach "
                          << reach << ", input " << testing::PrintToString(input) << "\n  want "
                          << want << "\n  got  " << got;
            return;
          }
    }
  }
}

}  // namespace
