// The multi-pattern search under every engine path against a naive oracle
// that tries each pattern in list order at each position.
#include "mutarm/multisearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference/enginepaths.h"
#include "reference/listcase.h"
#include "reference/naivesearch.h"
#include "tests/testutil.h"

namespace {

std::span<const enginepath> engines() { return enginepaths(); }

const std::string smallalphabet("ab\n\0", 4);

std::vector<std::string> randomlist(std::mt19937& rng, size_t most, size_t longest) {
  std::vector<std::string> pats;
  for (size_t n = 1 + rng() % most; n > 0; n--)
    pats.push_back(randomtext(rng, longest, smallalphabet));
  return pats;
}

TEST(Multisearch, LeftmostFirstCases) {
  const std::string as19(19, 'a');
  struct row {
    const char* name;
    std::vector<std::string> pats;
    std::string text;
    std::string want;  // pos:idx of each match
  } rows[] = {
      {"a before ab: ab never wins", {"a", "ab"}, "abab", "0:0 2:0 "},
      {"ab before a", {"ab", "a"}, "aab", "0:1 1:0 "},
      {"a longer pattern listed first fails at the end", {"abcdefgX", "ab"}, "abcdefgh", "0:1 "},
      {"the earlier start wins over the earlier end", {"abcd", "bc"}, "abcd xbc", "0:0 6:1 "},
      {"a later start matches once the earlier dies", {"abcd", "bc"}, "abce", "1:1 "},
      {"the start in the middle wins", {"abcd", "bcx", "c"}, "abcx abcy", "1:1 7:2 "},
      {"duplicates: the first wins", {"ab", "ab", "b"}, "abb", "0:0 2:2 "},
      {"empty lines never match", {"", "b", ""}, "abc", "1:1 "},
      {"only empty lines", {"", ""}, "abc", ""},
      {"one-byte patterns, NUL and newline",
       {std::string(1, '\0'), "\n"},
       std::string("a\0\n\0", 4),
       "1:0 2:1 3:0 "},
      {"0xFF and 0x00",
       {std::string("\xff\x00", 2), "\xff"},
       std::string("\xff\xff\x00", 3),
       "0:1 1:0 "},
      {"matches never overlap", {"aa"}, "aaa", "0:0 "},
      {"cat and ca", {"cat", "ca"}, "cab cat", "0:1 4:0 "},
      {"a long pattern of a's ending in b, then a",
       {as19 + "b", "a"},
       std::string(22, 'a') + "b",
       "0:1 1:1 2:1 3:0 "},
      {"the same, b first", {"b", as19 + "b", "a"}, std::string(21, 'a') + "b", "0:2 1:2 2:1 "},
      {"a prefix listed after its extension, over its extension",
       {"abc", "ab", "a"},
       "abcaba",
       "0:0 3:1 5:2 "},
  };
  for (const enginepath& e : engines()) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(e.name) + ": " + r.name);
      multisearch ms;
      makesearch(ms, r.pats, e.prm);
      EXPECT_EQ(r.want, naiveall(r.pats, r.text));
      EXPECT_EQ(r.want, searchall(ms, r.text));
    }
  }
}

TEST(Multisearch, RandomListsAgreeWithOracle) {
  std::mt19937 rng(2026);
  for (const enginepath& e : engines()) {
    for (int i = 0; i < 1500; i++) {
      // Now and then more patterns than the prefilter has buckets.
      std::vector<std::string> pats = randomlist(rng, i % 8 == 0 ? 40 : 6, 1 + i % 7);
      std::string text = randomtext(rng, i % 10 == 0 ? 400 : 60, i % 3 ? smallalphabet : "ab");
      multisearch ms;
      makesearch(ms, pats, e.prm);
      std::string want = naiveall(pats, text), got = searchall(ms, text);
      if (want != got) {
        ADD_FAILURE() << showcase(e.name, pats, text) << "\n  want " << want << "\n  got  " << got;
        break;
      }
    }
  }
}

TEST(Multisearch, EveryShortInput) {
  const std::string nul(1, '\0');
  const std::vector<std::vector<std::string>> lists = {
      {"a", "ab"},
      {"ab", "a"},
      {"ab", "ab", "b"},
      {"", "b\n", "", nul},
      {"aaa", "aa", "a"},
      {"a\nb", "\n", "b" + nul + "a"},
      {"abab", "ba", "b"},
      {"aaab", "a" + nul, "ab"},
      // A state with three children whose failure state has one child, and
      // the same in reverse: a row built through failure links.
      {"baa", "bab", "ba\n", "a" + nul, "aab", "\nab", nul + "a"},
  };
  std::vector<std::string> texts{""};
  for (size_t k = 0; k < texts.size() && texts[k].size() < 7; k++)
    for (char c : smallalphabet) texts.push_back(texts[k] + c);
  for (const enginepath& e : engines()) {
    for (const auto& pats : lists) {
      multisearch ms;
      makesearch(ms, pats, e.prm);
      for (const std::string& text : texts) {
        std::string want = naiveall(pats, text), got = searchall(ms, text);
        if (want != got) {
          ADD_FAILURE() << showcase(e.name, pats, text) << "\n  want " << want << "\n  got  "
                        << got;
          return;
        }
      }
    }
  }
}

// A buffer that ends before the input: the answer is the one for an input
// that ends with the buffer, and a match before the edge (edgeof) is the
// whole input's.
TEST(Multisearch, BufferEndingMidMatch) {
  std::mt19937 rng(77);
  for (const enginepath& e : engines()) {
    for (int i = 0; i < 1500; i++) {
      std::vector<std::string> pats = randomlist(rng, 6, 1 + i % 9);
      std::string text = randomtext(rng, 80, i % 2 ? smallalphabet : "ab");
      multisearch ms;
      makesearch(ms, pats, e.prm);
      size_t n = rng() % (text.size() + 1);
      size_t base = n ? rng() % (n + 1) : 0;
      size_t from = base + (n > base ? rng() % (n - base + 1) : 0);
      std::string buffer = text.substr(0, n);
      // A cursor that has seen the whole input first: what it kept must
      // not answer for the shorter buffer.
      searchcursor c;
      if (i % 2)
        nextmatch(ms, c, reinterpret_cast<const unsigned char*>(text.data()), 0, text.size(), from);
      foundmatch m = nextmatch(ms, c, reinterpret_cast<const unsigned char*>(buffer.data()) + base,
                               base, n - base, from);
      naivehit inbuffer = naivefind(pats, buffer, from), whole = naivefind(pats, text, from);
      std::string where = showcase(e.name, pats, text) + " n " + std::to_string(n) + " from " +
                          std::to_string(from);
      ASSERT_EQ(inbuffer.pos, m.pos) << where;
      if (m.pos != never) {
        ASSERT_EQ(inbuffer.idx, m.idx) << where;
      }
      // Before the edge the answer holds whatever bytes follow the buffer.
      const uint64_t edge = edgeof(ms, n);
      if (m.pos != never && m.pos < edge) {
        ASSERT_EQ(whole.pos, m.pos) << where;
        ASSERT_EQ(whole.idx, m.idx) << where;
      } else {
        ASSERT_TRUE(whole.pos >= std::max<uint64_t>(from, edge))
            << where << " whole match at " << whole.pos << " edge " << edge;
      }
    }
  }
}

// How a caller over a stream uses it: a window that moves on and grows,
// a match taken once it lies before the edge or the input has ended, one cursor.
TEST(Multisearch, MovingWindowFindsEveryMatch) {
  std::mt19937 rng(5);
  for (const enginepath& e : engines()) {
    for (int i = 0; i < 400; i++) {
      std::vector<std::string> pats = randomlist(rng, 5, 1 + i % 12);
      if (i % 5 == 0) pats = {std::string(1 + i % 13, 'a') + "b", "a"};
      std::string text = randomtext(rng, 300, i % 2 ? smallalphabet : "ab");
      if (i % 5 == 0) text = std::string(rng() % 200, 'a') + "b" + std::string(rng() % 50, 'a');
      multisearch ms;
      makesearch(ms, pats, e.prm);
      searchcursor c;
      const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
      std::string got;
      uint64_t from = 0, end = 0;
      while (from < text.size()) {
        uint64_t base = from > 20 ? from - rng() % 20 : 0;
        if (end < from + 1 || rng() % 3 == 0)
          end = std::min<uint64_t>(text.size(), end + 1 + rng() % 30);
        foundmatch m = nextmatch(ms, c, p + base, base, size_t(end - base), from);
        bool ended = end == text.size();
        const uint64_t edge = edgeof(ms, end);
        if (m.pos != never && (m.pos < edge || ended)) {
          got += std::to_string(m.pos) + ":" + std::to_string(m.idx) + " ";
          from = m.pos + m.len;
        } else if (m.pos == never && ended) {
          break;
        } else {
          from = std::max(from, std::min(edge, m.pos));
        }
      }
      std::string want = naiveall(pats, text);
      if (want != got) {
        ADD_FAILURE() << showcase(e.name, pats, text) << "\n  want " << want << "\n  got  " << got;
        break;
      }
    }
  }
}

// The short keys' scan: long runs of bytes that begin no key, keys right
// at the ends of chunks and of the scan's 64-position windows, a set of
// one first byte and one of many (more high nibbles than the filter has
// buckets), keys of every length up to 8 and cut off by the input's end.
TEST(Multisearch, ShortKeysSkipRuns) {
  const std::string zh = "\xe4\xb8\xad", ya = "\xd1\x8f", zhe = "\xd0\x96", grin = "\xf0\x9f\x98\x80";
  std::vector<std::string> many;
  for (int b = 0x20; b < 0x100; b += 3) many.push_back(std::string(1, char(b)) + "\x01");
  many.push_back(std::string("\xff\x00", 2));
  struct row {
    const char* name;
    std::vector<std::string> pats;
    std::vector<std::string> pieces;  // placed in a run of 'x' at the offsets below
  } rows[] = {
      {"characters outside ASCII", {zh, ya, zhe, grin, "\xd1"}, {zh, ya, zhe, grin, "\xd1x", "\xf0\x9f\x98"}},
      {"one first byte", {"\xc3\xa9", "\xc3\xa8x", "\xc3\xa8"}, {"\xc3\xa9", "\xc3\xa8x", "\xc3\xa8", "\xc3"}},
      {"many first bytes", many, {"\x20\x01", "\xfe\x01", std::string("\xff\x00", 2), "\x23\x01"}},
      {"every length, longest first",
       {"abcdefgh", "abcdefg", "abcd", "ab", "a"},
       {"abcdefgh", "abcdefgX", "abcX", "aX", "abcdefg"}},
      {"a prefix listed first", {"ab", "abcdefgh"}, {"abcdefgh", "ab"}},
  };
  const size_t offsets[] = {0, 1, 62, 63, 64, 65, 127, 128, 129, 1000, 4095, 4096, 16383, 16384};
  for (const row& r : rows) {
    for (size_t chunk : {size_t(7), size_t(64), size_t(128), size_t(4096), size_t(0)}) {
      for (bool dense : {true, false}) {
        searchparams prm;
        prm.packedmax = 0;
        prm.chunk = chunk;
        if (!dense) prm.densebudget = 0;
        multisearch ms;
        makesearch(ms, r.pats, prm);
        for (size_t k = 0; k < r.pieces.size(); k++) {
          // Each piece at every offset, the others after it in turn.
          std::string text(20000, 'x');
          for (size_t j = 0; j < std::size(offsets); j++) {
            const std::string& piece = r.pieces[(k + j) % r.pieces.size()];
            text.replace(offsets[j], piece.size(), piece);
          }
          for (size_t cut : {text.size(), size_t(16386), size_t(4097), size_t(65)}) {
            std::string t = text.substr(0, cut);
            SCOPED_TRACE(std::string(r.name) + ", chunk " + std::to_string(chunk) +
                         (dense ? ", dense" : ", compact") + ", piece " + std::to_string(k) +
                         ", length " + std::to_string(cut));
            EXPECT_EQ(naiveall(r.pats, t), searchall(ms, t));
          }
        }
      }
    }
  }
}

// One cursor asked from starts in any order, as a split run's boundary
// windows and the clock ask it: each answer as the plain search gives it,
// in a chunk worked out forwards and in one walked backwards.
TEST(Multisearch, StartsInAnyOrder) {
  const std::vector<std::string> pats = {"\xe4\xb8\xad", "\xd1\x8f", "\xd0\x96", "\xd1"};
  std::mt19937 rng(7);
  // Few positions begin a key, so that the short keys' chunks go forwards.
  const std::string text =
      randomtext(rng, 3000, "xyzxyzxyzxyzxyzxyzxyzxyz\xe4\xb8\xad\xd1\x8f\xd0\x96");
  const struct {
    const char* name;
    bool shortkeys;
    size_t densebudget;
  } forms[] = {{"forwards, dense", true, SIZE_MAX},
               {"forwards, compact", true, 0},
               {"backwards", false, SIZE_MAX}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    searchparams prm;
    prm.packedmax = 0;
    prm.shortON = f.shortkeys;
    prm.densebudget = f.densebudget;
    multisearch ms;
    makesearch(ms, pats, prm);
    std::vector<uint64_t> starts(text.size());
    for (size_t k = 0; k < starts.size(); k++) starts[k] = k;
    std::shuffle(starts.begin(), starts.end(), rng);
    searchcursor c;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    for (uint64_t from : starts) {
      const foundmatch got = nextmatch(ms, c, p, 0, text.size(), from);
      const naivehit want = naivefind(pats, text, size_t(from));
      ASSERT_EQ(got.pos, want.pos) << "from " << from;
      if (want.pos != never) {
        ASSERT_EQ(got.idx, want.idx) << "from " << from;
      }
    }
  }
}

}  // namespace

namespace {

// The set-up shared by a crew of threads (the sorts, the failure links of
// levels of thousands of nodes) against the one thread's, whose search
// the tests above hold to the oracle: the same matches over a text of the
// list's own words, in each form of the automaton, with tails and without.
TEST(Multisearch, SharedSetUpSearchesAsOneThreads) {
  std::mt19937 rng(3232);
  std::vector<std::string> words;
  for (int i = 0; i < 20000; i++) {
    std::string w;
    for (size_t n = 5 + rng() % 8; n > 0; n--) w += char('a' + rng() % 16);
    words.push_back(w);
  }
  std::string text;
  while (text.size() < 200000) text += words[rng() % words.size()] + char('a' + rng() % 20);
  const struct {
    const char* name;
    searchparams prm;
  } forms[] = {
      {"dense", {.packedmax = 0, .shortON = false}},
      {"compact", {.packedmax = 0, .shortON = false, .densebudget = 0}},
      {"compact with tails", {.packedmax = 0, .shortON = false, .densebudget = 0, .tailmin = 4}},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    searchparams one = f.prm, shared = f.prm;
    one.setupthreads = 1;
    shared.setupthreads = 4;
    shared.sharedsetup = 0;
    multisearch a, b;
    makesearch(a, words, one);
    makesearch(b, words, shared);
    EXPECT_EQ(searchall(a, text), searchall(b, text));
  }
}

}  // namespace
