// The backward walks of each form of the automaton, and each kernel of the
// compact form's walks, against a naive oracle: every record of chunks
// long enough for every walk to have a run of its own.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mutarm/automaton.h"
#include "tests/kernels.h"
#include "tests/testutil.h"

namespace {

// At each q of [lo, lo + keep): the lowest index + 1 among the longest
// keys that begin at q and end at or before hi, 0 for none.
std::vector<uint32_t> oraclerecords(const std::vector<std::string>& keys, const std::string& text,
                                    size_t lo, size_t hi, size_t keep) {
  std::vector<uint32_t> r(keep);
  for (size_t q = lo; q < lo + keep; q++) {
    size_t best = 0;
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i].size() > best && q + keys[i].size() <= hi &&
          text.compare(q, keys[i].size(), keys[i]) == 0) {
        best = keys[i].size();
        r[q - lo] = uint32_t(i + 1);
      }
  }
  return r;
}

struct form {
  const char* name;
  size_t densebudget, tailmin;
};

TEST(Backwalk, EveryFormAndKernelAgreesWithOracle) {
  const form forms[] = {
      {"dense", SIZE_MAX, SIZE_MAX}, {"compact", 0, SIZE_MAX}, {"compact with tails", 0, 3}};
  std::mt19937 rng(32);
  for (int i = 0; i < 60; i++) {
    std::vector<std::string> keys;
    for (size_t n = 1 + rng() % 30; n > 0; n--) keys.push_back(randomtext(rng, 9, "abc\xff"));
    std::erase(keys, "");
    if (keys.empty()) continue;
    const std::string text = randomtext(rng, 6000, i % 2 ? "abc" : "abc\xff\n");
    patlist reversed;
    for (const std::string& k : keys) reversed.push(std::string(k.rbegin(), k.rend()));
    const size_t lo = rng() % 200, keep = text.size() > lo ? rng() % (text.size() - lo + 1) : 0;
    const size_t hi = std::min(text.size(), lo + keep + rng() % 12);
    const std::vector<uint32_t> want = oraclerecords(keys, text, lo, hi, keep);
    for (const form& f : forms) {
      sorttrie t;
      makesorttrie(t, reversed, sortkeys(reversed), f.tailmin);
      for (simdkernel k : kernelshere()) {
        SCOPED_TRACE(std::string(f.name) + ", kernel " + std::to_string(int(k)) + ", case " +
                     std::to_string(i));
        automaton a;
        buildauto(a, t, reversed, f.densebudget, SIZE_MAX, k);
        std::vector<uint32_t> got(keep + 1);
        std::vector<unsigned char> scratch;
        backfill(a, reinterpret_cast<const unsigned char*>(text.data()), lo, hi, keep, got.data(),
                 scratch);
        got.pop_back();
        ASSERT_EQ(got, want) << "keys " << testing::PrintToString(keys) << ", lo " << lo
                             << ", keep " << keep << ", hi " << hi;
      }
    }
  }
}

}  // namespace
