// The look-ahead of a window of attempts against the pattern trie of the
// reference: each attempt's depth looked up alone, then their running
// furthest read.
#include "mutarm/lookahead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference/pattrie.h"
#include "tests/testutil.h"

namespace {

// The leads as the clock defines them, one attempt at a time.
std::vector<uint32_t> plainleads(const pattrie& t, const std::string& text, uint64_t base,
                                 uint64_t from, uint64_t to, const std::deque<clockmatch>& recent) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<uint32_t> lead;
  uint64_t reached = 0;
  for (uint64_t q = from;; q++) {
    lead.push_back(uint32_t(std::max(q + 1, reached) - q - 1));
    if (q == to) return lead;
    uint32_t upto = pattrie::none;
    bool inner = false;
    for (const clockmatch& m : recent) {
      if (m.pos == q) upto = m.idx;
      if (m.pos < q && q < m.pos + m.len) inner = true;
    }
    if (inner) continue;
    size_t at = size_t(q - base);
    reached = std::max(reached, q + 1 + depthat(t, p + at, text.size() - at, upto));
  }
}

struct listcase {
  const char* name;
  std::vector<std::string> pats;
  std::string alphabet;
  size_t textlen;
};

// Random windows, recent matches (disjoint, any line, so that a match's
// attempt may stop anywhere on its path) and window offsets. Long patterns
// that share long stretches make long failure chains.
TEST(Lookahead, LeadsAgreeWithPatternTrie) {
  std::mt19937 rng(18);
  const std::string as(40, 'a');
  const listcase lists[] = {
      {"short random", {}, std::string("ab\n\0", 4), 40},
      {"long, sharing their a's", {as + "b", as.substr(1) + "c", "a", as.substr(5)}, "abc", 200},
      {"a long one before its prefix", {as + "b", "a"}, "ab", 200},
      {"periodic", {"abababababac", "babababab", "abab"}, "abc", 120},
  };
  for (const listcase& l : lists) {
    SCOPED_TRACE(l.name);
    for (int i = 0; i < 400; i++) {
      // Tails of the trie from one byte on, or none.
      const size_t tailmin = i % 3 == 0 ? SIZE_MAX : i % 3;
      std::vector<std::string> pats = l.pats;
      if (pats.empty())
        for (size_t n = 1 + rng() % 8; n > 0; n--)
          pats.push_back(randomtext(rng, 1 + i % 6, l.alphabet));
      std::string text = randomtext(rng, l.textlen, i % 2 ? l.alphabet : l.alphabet.substr(0, 1));
      if (text.empty()) continue;
      patlist list(pats);
      sorttrie st;
      makesorttrie(st, list, sortkeys(list), tailmin);
      trielinks links;
      makelinks(links, st, list);
      pattrie t;
      buildtrie(t, pats);
      const uint64_t base = rng() % 3 == 0 ? 0 : 1 + rng() % 1000;
      const uint64_t from = base + rng() % text.size();
      const uint64_t to = from + rng() % (base + text.size() - from + 1);
      std::deque<clockmatch> recent;
      for (uint64_t q = base; q < to;) {
        clockmatch m;
        m.pos = q;
        m.len = 1 + rng() % 4;
        m.idx = uint32_t(rng() % pats.size());
        if (q + m.len > to || rng() % 3 != 0) {
          q++;
          continue;
        }
        recent.push_back(m);
        q += m.len;
      }
      inputwindow w{bytesource{}, 0, 0};
      w.buf.reset(new unsigned char[text.size()]);
      memcpy(w.buf.get(), text.data(), text.size());
      w.base = base;
      w.len = text.size();
      std::vector<uint32_t> got;
      sweepleads(st, links, list, w, from, to, recent, got);
      std::vector<uint32_t> want = plainleads(t, text, base, from, to, recent);
      ASSERT_EQ(want, got) << "text " << testing::PrintToString(text) << " from " << from - base
                           << " to " << to - base << " recent " << recent.size() << " tails from "
                           << tailmin;
    }
  }
}

}  // namespace
