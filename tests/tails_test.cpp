// The tails of the backward automaton (mutarm/automaton.h): the states of
// a pattern's last bytes that no other pattern shares, stored as bytes and
// failure links. Small tail lengths put them in every list; each search
// must find what the naive search finds position by position.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mutarm/multisearch.h"
#include "reference/listcase.h"
#include "reference/naivesearch.h"
#include "tests/testutil.h"

namespace {

std::string searchall(const std::vector<std::string>& pats, const std::string& text,
                      const searchparams& prm) {
  multisearch ms;
  makesearch(ms, pats, prm);
  return searchall(ms, text);
}

// The automaton alone, in one walk and in interleaved runs, with and
// without rows near the root, tails from 1 byte on.
std::vector<searchparams> tailpaths() {
  std::vector<searchparams> r;
  for (size_t tailmin : {1, 2, 5})
    for (size_t chunk : {3, 200})
      for (size_t rowbudget : {0, 4096}) {
        searchparams p;
        p.packedmax = 0;
        p.shortON = false;
        p.densebudget = 0;  // a small list keeps its tails only in the compact form
        p.tailmin = tailmin;
        p.chunk = chunk;
        p.rowbudget = rowbudget;
        r.push_back(p);
      }
  return r;
}

void expectsame(const std::vector<std::string>& pats, const std::string& text,
                const std::string& name) {
  const std::string want = naiveall(pats, text);
  for (const searchparams& p : tailpaths()) {
    ASSERT_EQ(searchall(pats, text, p), want)
        << name << ", tails from " << p.tailmin << " bytes, chunk " << p.chunk << ", row bytes "
        << p.rowbudget << ": pats " << testing::PrintToString(pats) << " text "
        << testing::PrintToString(text);
  }
}

TEST(Tails, Cases) {
  const std::string a300(300, 'a'), ab150 = [] {
    std::string s;
    for (int i = 0; i < 150; i++) s += "ab";
    return s;
  }();
  struct row {
    const char* name;
    std::vector<std::string> pats;
    std::string text;
  } rows[] = {
      // The backward trie holds the patterns reversed: a tail is a
      // pattern's beginning, which no other pattern ends with.
      {"one-byte tails", {"xa", "ya", "b"}, "xayabxya"},
      {"a branching point ends a tail's run", {"abcdef", "xbcdef", "bcdef"}, "abcdefxbcdefbcdef"},
      {"a pattern ends where another's tail begins",
       {"cdef", "abcdef", "zzcdef"},
       "abcdefcdefzzcdefcde"},
      {"failure links into a tail", {"abab", "babab"}, "ababababbabab"},
      {"a match inside a tail's bytes", {"xyzabcxyz", "abc"}, "xyzabcxyzabcxyzab"},
      {"long tails over periodic text",
       {ab150 + "c", "b" + ab150, "a" + ab150},
       ab150 + ab150 + "c" + ab150},
      {"long tails that fail on their last byte",
       {a300 + "b", a300 + "c", "a"},
       a300 + a300 + "b" + a300 + "c"},
      {"a tail that is a whole pattern", {"q" + a300, "aa"}, a300 + "q" + a300 + "qa"},
      {"records that change along a tail", {"b", "ab", "x" + ab150, "aab"},
       "x" + ab150 + "aab" + ab150.substr(0, 101) + "x" + ab150},
      // Fault: patterns that end another one kept a trie node a byte over
      // the stretch they share with it (40 lines of 250,000 bytes took
      // 291 MB); reversed, the shorter ends inside the longer's tail.
      {"patterns that end inside another's tail",
       {a300 + "b", a300.substr(0, 150) + "b", a300.substr(0, 149) + "b", "xa"},
       a300 + "b" + a300.substr(0, 200) + "b" + a300.substr(0, 150) + "bxa" + a300 + "b"},
  };
  for (const row& r : rows) expectsame(r.pats, r.text, r.name);
}

// Patterns cut from one stem, so that their ends share long stretches
// and their beginnings are tails; text made of the same pieces.
TEST(Tails, RandomStems) {
  std::mt19937 rng(1812);
  const std::string alphabet("ab\0", 3);
  for (int i = 0; i < 2000; i++) {
    const std::string stem = randomtext(rng, 40, alphabet) + "c";
    std::vector<std::string> pats;
    for (size_t n = 1 + rng() % 6; n > 0; n--) {
      size_t from = rng() % stem.size();
      pats.push_back(randomtext(rng, 3, alphabet) + stem.substr(from, rng() % (stem.size() + 1)));
    }
    std::string text;
    for (size_t n = rng() % 8; n > 0; n--)
      text += stem.substr(rng() % stem.size()) + randomtext(rng, 3, alphabet);
    expectsame(pats, text, "stems");
  }
}

}  // namespace
