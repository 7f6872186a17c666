// The pattern trie against a plain walk over the list: the first pattern in
// file order that matches, and how far the patterns up to an index agree.
#include "reference/pattrie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference/naivesearch.h"
#include "tests/testutil.h"

namespace {

size_t plaindepth(const std::vector<std::string>& pats, const std::string& text, uint32_t upto) {
  size_t best = 0;
  for (size_t i = 0; i < pats.size() && i <= upto; i++) {
    size_t k = 0;
    while (k < pats[i].size() && k < text.size() && pats[i][k] == text[k]) k++;
    best = std::max(best, k);
  }
  return best;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Every probe, cut to every length, and every index bound.
void expectplain(const std::vector<std::string>& pats, const std::vector<std::string>& probes) {
  pattrie t;
  buildtrie(t, pats);
  for (const std::string& probe : probes) {
    for (size_t avail = 1; avail <= probe.size(); avail++) {
      std::string text = probe.substr(0, avail);
      ASSERT_EQ(matchat(t, bytes(text), avail), naivematchat(pats, text, 0))
          << "text " << testing::PrintToString(text);
      for (uint32_t upto = 0; upto <= pats.size(); upto++)
        ASSERT_EQ(depthat(t, bytes(text), avail, upto), plaindepth(pats, text, upto))
            << "text " << testing::PrintToString(text) << " upto " << upto;
    }
  }
}

TEST(Pattrie, MatchesPlainWalkOnRandomLists) {
  // Patterns cut from a few stems share long prefixes, end inside each
  // other's chains, repeat, and part at every depth.
  std::mt19937 rng(11);
  for (int i = 0; i < 150; i++) {
    std::vector<std::string> stems;
    for (int k = 0; k < 3; k++) stems.push_back(randomtext(rng, 30, "ab"));
    std::vector<std::string> pats;
    for (size_t n = 1 + rng() % 12; n > 0; n--) {
      const std::string& stem = stems[rng() % stems.size()];
      pats.push_back(stem.substr(0, rng() % (stem.size() + 1)) + randomtext(rng, 3, "ab"));
    }
    std::vector<std::string> probes = pats;
    for (int k = 0; k < 4; k++) probes.push_back(stems[k % 3] + randomtext(rng, 5, "ab"));
    probes.erase(std::remove(probes.begin(), probes.end(), ""), probes.end());
    SCOPED_TRACE("list " + std::to_string(i));
    expectplain(pats, probes);
    if (HasFatalFailure()) return;
  }
}

TEST(Pattrie, EdgesLongerThanASlotHolds) {
  // A chain longer than maxedge is cut into pieces; patterns that part or
  // end on either side of a cut must still be found.
  const size_t cut = pattrie::maxedge;
  std::string longest(cut + 10, 'a');
  longest[cut + 4] = 'b';
  std::vector<std::string> pats = {longest, longest.substr(0, cut + 3) + "c",
                                   longest.substr(0, cut), "b"};
  pattrie t;
  buildtrie(t, pats);
  const struct {
    const char* name;
    std::string text;
    uint32_t match;
    size_t depth0;  // agreement of pattern 0 alone
  } cases[] = {
      {"whole pattern", longest, 0, longest.size()},
      {"parts after the cut", pats[1], 1, cut + 3},
      {"ends at the cut", longest.substr(0, cut) + "x", 2, cut},
      {"one short of the first", longest.substr(0, longest.size() - 1), 2, longest.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matchat(t, bytes(c.text), c.text.size()), c.match);
    EXPECT_EQ(depthat(t, bytes(c.text), c.text.size(), 0), c.depth0);
    EXPECT_EQ(depthat(t, bytes(c.text), c.text.size(), 3), plaindepth(pats, c.text, 3));
  }
  EXPECT_EQ(t.maxlen, longest.size());
}

}  // namespace
