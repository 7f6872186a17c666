// The block multi-pattern engine against the step-by-step oracle: same
// output bytes, counters and progress writes, whatever the block size.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "mutarm/multirun.h"
#include "platform/platform.h"
#include "reference/memrun.h"
#include "tests/testutil.h"
#include "reference/stepmulti.h"

namespace {

pattables tables(const std::vector<std::string>& olds, const std::vector<std::string>& news) {
  pattables t;
  memset(t.firstbyte, 1, sizeof t.firstbyte);
  t.oldpats = olds;
  t.newpats = news;
  t.newready.assign(news.size(), true);
  for (const std::string& p : olds)
    if (!p.empty()) t.firstbyte[static_cast<unsigned char>(p[0])] = 0;
  return t;
}

memoutcome runengine(bool reference, const std::string& input, const runopts& o, pattables t,
                     uint64_t stepbytes, size_t blocksize) {
  return memrun(input, blocksize, stepbytes, 3,
                [&](stream* in, stream* out, runstats& st, progline* pl) {
                  if (reference)
                    steprunmulti(in, out, o, t, st, pl);
                  else
                    runmulti(in, out, o, t, st, pl, blocksize);
                });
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
    pattables t = tables(olds, news);
    std::string want = describe(runengine(true, input, o, t, stepbytes, 1));
    std::string got = describe(runengine(false, input, o, t, stepbytes, block));
    if (want != got) {
      std::string pats;
      for (const std::string& p : olds) pats += testing::PrintToString(p) + " ";
      ADD_FAILURE() << "input=" << testing::PrintToString(input) << " olds=" << pats
                    << " start=" << o.startON << ":" << o.startpos << " end=" << o.endON << ":"
                    << o.endpos << " lines=" << o.linesON << " cap=" << o.limitON << ":"
                    << o.maxreps << " cycles=" << o.maxrepsON << ":" << o.maxcycles
                    << " stepbytes=" << stepbytes << " block=" << block << "\n  want " << want
                    << "\n  got  " << got;
      break;
    }
  }
}

}  // namespace
