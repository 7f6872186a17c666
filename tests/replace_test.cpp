// The block engine against the step-by-step oracle: same output bytes,
// counters and progress writes, whatever the block size.
#include "reference/streamrun.h"
#include "mutar/replace.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/platform.h"
#include "reference/memrun.h"
#include "reference/oraclerun.h"
#include "tests/testutil.h"

namespace {

memoutcome runengine(bool reference, const std::string& input, const runopts& o,
                     const patterns& p, uint64_t stepbytes, size_t blocksize) {
  return replmem(reference, input, runsetup{o, stepbytes, 7, blocksize, splitparams{}}, p);
}

void expectsame(const std::string& input, const runopts& o, const patterns& p, uint64_t stepbytes,
                size_t blocksize) {
  memoutcome want = runengine(true, input, o, p, stepbytes, 1);
  memoutcome got = runengine(false, input, o, p, stepbytes, blocksize);
  std::string a = describe(want), b = describe(got);
  if (a != b) {
    ADD_FAILURE() << "input=" << testing::PrintToString(input)
                  << " old=" << testing::PrintToString(p.oldpat)
                  << " new=" << testing::PrintToString(p.newpat) << " start=" << o.startON << ":"
                  << o.startpos << " end=" << o.endON << ":" << o.endpos << " lines=" << o.linesON
                  << " cap=" << o.limitON << ":" << o.maxreps << " stepbytes=" << stepbytes
                  << " block=" << blocksize << "\n  want " << a << "\n  got  " << b;
  }
}

TEST(Replace, MatchesStepOracleOnRandomRuns) {
  std::mt19937 rng(20261215);
  const std::string alphabet("ab\n\0", 4);
  const size_t blocks[] = {1, 2, 7, 0};
  for (int i = 0; i < 6000; i++) {
    patterns p;
    p.oldpat = randomtext(rng, 4, alphabet);
    if (p.oldpat.empty()) p.oldpat = "a";
    p.newpat = randomtext(rng, 3, alphabet);
    std::string input = randomtext(rng, 40, alphabet);
    runopts o = randomranges(rng);
    uint64_t stepbytes = rng() % 3 == 0 ? 0 : 1 + rng() % 9;
    expectsame(input, o, p, stepbytes, blocks[i % 4]);
    if (HasFailure()) break;
  }
}

TEST(Replace, MatchesStepOracleOnRepetitiveInput) {
  // Long runs of one byte make every attempt read far ahead.
  std::mt19937 rng(7);
  const size_t blocks[] = {1, 2, 7, 0};
  for (int i = 0; i < 1500; i++) {
    runopts o;
    patterns p;
    size_t k = 1 + rng() % 12;
    p.oldpat = std::string(k, 'a') + (rng() % 2 ? "b" : "");
    p.newpat = rng() % 2 ? "X" : "";
    std::string input(rng() % 200, 'a');
    for (int j = rng() % 4; j > 0; j--) input[rng() % (input.size() + 1 > 1 ? input.size() : 1)] = 'b';
    if (input.empty()) input = "b";
    if (rng() % 2) {
      o.endON = true;
      o.endpos = rng() % 220;
    }
    if (rng() % 3 == 0) {
      o.startON = true;
      o.startpos = rng() % 100;
    }
    uint64_t stepbytes = rng() % 2 ? 0 : 1 + rng() % 30;
    expectsame(input, o, p, stepbytes, blocks[i % 4]);
    if (HasFailure()) break;
  }
}

TEST(Replace, MatchAcrossBufferEdge) {
  runopts o;
  patterns p{"abc", "X"};
  std::string input = std::string(300000, 'x') + "abc" + std::string(262141, 'y') + "abcab";
  memoutcome r = runengine(false, input, o, p, 0, 0);
  EXPECT_EQ(r.out, std::string(300000, 'x') + "X" + std::string(262141, 'y') + "Xab");
  EXPECT_EQ(r.st.numreps, 2u);
  expectsame(input, o, p, 0, 0);
}

// Matches replaced before the end bound's newline has been read must still
// count as matches, not as attempts, when the bound is then looked for.
TEST(Replace, LineEndBoundReadAfterMatches) {
  const struct {
    const char* name;
    std::string oldpat, input;
    uint32_t endpos;
  } cases[] = {
      {"run of a", "aa", std::string(30, 'a') + "\naaaa\n", 1},
      {"overlapping prefix", "aab", "aabaabaab\naab\naab", 2},
  };
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; i++) {
    runopts o;
    o.endON = true;
    o.linesON = true;
    o.endpos = 1 + rng() % 3;
    std::string pat = randomtext(rng, 3, "ab");
    if (pat.empty()) pat = "a";
    std::string input = randomtext(rng, 30, "aab") + "\n" + randomtext(rng, 10, "ab\n");
    for (size_t block : {1, 2, 7}) expectsame(input, o, patterns{pat, "X"}, 0, block);
    if (HasFailure()) return;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runopts o;
    o.endON = true;
    o.linesON = true;
    o.endpos = c.endpos;
    for (size_t block : {1, 2, 7})
      expectsame(c.input, o, patterns{c.oldpat, "X"}, 0, block);
  }
}

// /p on an input whose length reads as 0 (a pipe) steps at every byte. A
// step then looks no further than the next threshold; over inputs of many
// steps and blocks that must still give the oracle's output, counters and
// progress bytes.
TEST(Replace, StepOfOneByteOverLongInputs) {
  std::mt19937 rng(8);
  const size_t blocks[] = {7, 300, 0};
  for (int i = 0; i < 60; i++) {
    patterns p;
    p.oldpat = i % 4 == 0 ? "abbbab" : randomtext(rng, 6, "ab");
    if (p.oldpat.empty()) p.oldpat = "b";
    p.newpat = randomtext(rng, 2, "ab\n");
    std::string input = randomtext(rng, 4000, i % 2 ? "ab\n" : "aab");
    runopts o = randomlongranges(rng, false);
    expectsame(input, o, p, 1, blocks[i % 3]);
    if (HasFailure()) break;
  }
}

// The cycle limit belongs to the multi-pattern program; a run of this
// engine ignores it whatever it says (a shared step clock once ended the
// active phase at once on /N0).
TEST(Replace, CycleLimitDoesNotApply) {
  patterns p;
  p.oldpat = "]";
  for (uint64_t cycles : {0, 1, 2}) {
    runopts o;
    o.maxrepsON = true;
    o.maxcycles = cycles;
    for (size_t block : {1, 0}) expectsame("]1Z]\\]", o, p, 0, block);
  }
}

// A split run cuts where no occurrence crosses and runs the chunks one
// after the other; over every chunk target from one byte and reaches of 1
// and 3 bytes, its boundaries fall beside matches, between overlapping
// occurrences (aaa against aa), inside runs that must be merged and next to
// the input's ends. The output and every counter must be the oracle's.
// (The threads are splitrun_test's.) Sanitizer builds take inputs of up
// to 4 bytes.
TEST(Replace, SplitRunsOfEveryShortInput) {
  const std::string alphabet("ab\n", 3);
  const size_t longest = SLOWBUILD ? 4 : 6;
  const struct {
    const char* oldpat;
    const char* newpat;
  } pats[] = {{"a", "XY"}, {"aa", ""}, {"aba", "Q"}, {"b\na", "\n\n"}};
  std::vector<std::string> inputs{""};
  for (size_t from = 0; inputs[from].size() < longest; from++)
    for (char c : alphabet) inputs.push_back(inputs[from] + c);
  runopts o;
  o.reportON = true;
  for (const auto& pc : pats) {
    patterns p{pc.oldpat, pc.newpat};
    for (const std::string& input : inputs) {
      std::string want = describe(runengine(true, input, o, p, 0, 1));
      for (uint64_t chunk = 1; chunk <= input.size(); chunk++)
        for (uint64_t reach : {1, 3}) {
          splitparams split{chunk, 1, reach, 0, false};
          // A block of 8 bytes holds these inputs whole, as the default
          // block would, without allocating the default one every chunk.
          std::string got = describe(
              memrun(input, 0, 0, 7, [&](stream* in, stream* out, runstats& st, progline* pl) {
                replrun(in, out, o, p, st, pl, 8, split);
              }));
          if (got == want) continue;
          ADD_FAILURE() << "old " << testing::PrintToString(p.oldpat) << ", chunk " << chunk
                        << ", reach " << reach << ", input " << testing::PrintToString(input)
                        << "\n  want " << want << "\n  got  " << got;
          return;
        }
    }
  }
}

}  // namespace
