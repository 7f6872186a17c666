#include "simd/bytesearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/kernels.h"

// Each test runs every kernel this machine has: the 16-byte one whole, not
// only as the tail of the wide one.
namespace {

// The obviously right search.
long naive(const std::string& hay, const std::string& pat) {
  for (size_t i = 0; i + pat.size() <= hay.size(); i++)
    if (hay.compare(i, pat.size(), pat) == 0) return long(i);
  return -1;
}

long found(const std::string& hay, const std::string& pat, simdkernel k) {
  auto h = reinterpret_cast<const unsigned char*>(hay.data());
  bytefinder f;
  prepfinder(f, reinterpret_cast<const unsigned char*>(pat.data()), pat.size(), k);
  const unsigned char* p = findbytes(f, h, hay.size());
  return p ? long(p - h) : -1;
}

TEST(Bytesearch, MatchesNaiveSearchOnRandomText) {
  for (simdkernel k : kernelshere()) {
    SCOPED_TRACE(int(k));
    std::mt19937 rng(5);
    const std::string alphabet("ab\0\xff", 4);
    for (int i = 0; i < 20000; i++) {
      std::string hay, pat;
      for (size_t n = rng() % 80; n > 0; n--) hay += alphabet[rng() % (i % 2 ? 2 : 4)];
      for (size_t n = 1 + rng() % (i % 3 ? 6 : 20); n > 0; n--)
        pat += alphabet[rng() % (i % 2 ? 2 : 4)];
      ASSERT_EQ(found(hay, pat, k), naive(hay, pat))
          << testing::PrintToString(hay) << " / " << testing::PrintToString(pat);
    }
  }
}

TEST(Bytesearch, CandidateHeavyInputs) {
  // Candidates at every position whose checks fail late: the search must
  // still find the match at the very end.
  struct {
    const char* name;
    std::string hay, pat;
  } cases[] = {
      {"a run against a...ba...a", std::string(200000, 'a') + "b" + std::string(99, 'a'),
       std::string(100, 'a') + "b" + std::string(99, 'a')},
      {"a run against a...ab", std::string(300000, 'a') + "b", std::string(999, 'a') + "b"},
      {"no match at all", std::string(100000, 'a'),
       std::string(50, 'a') + "c" + std::string(49, 'a')},
      {"pattern as long as the text", "abcdef", "abcdef"},
      {"pattern longer than the text", "abc", "abcd"},
      // Dense text where the filtered bytes are common: the rarest pick
      // must still check every candidate.
      {"common letters and a space", std::string(5000, ' ') + "ma ma ma", "a ma"},
      {"sixteen-byte pattern at the very end", std::string(100, 'x') + "0123456789abcdef",
       "0123456789abcdef"},
      {"seventeen-byte pattern straddling vectors", std::string(31, 'q') + "0123456789abcdefg",
       "0123456789abcdefg"},
  };
  for (simdkernel k : kernelshere()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", kernel " << int(k));
      EXPECT_EQ(found(c.hay, c.pat, k), naive(c.hay, c.pat));
    }
  }
}

TEST(Bytesearch, EveryMatchAroundVectorWidths) {
  // The engine's loop: each search starts where the last match ended. The
  // lengths sit on either side of the vector widths (the 16 and 32 bytes
  // of the compares), over text of few letters with the pattern planted
  // often, at the start and at the very end.
  for (simdkernel k : kernelshere()) {
    std::mt19937 rng(7);
    for (size_t patlen : {1, 2, 3, 4, 15, 16, 17, 31, 32, 33, 64}) {
      for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(testing::Message()
                     << "kernel " << int(k) << ", pattern of " << patlen << ", round " << round);
        const char* letters = round % 2 ? "ab" : "ab \n";
        std::string pat, hay;
        for (size_t k = 0; k < patlen; k++) pat += letters[rng() % (round % 2 ? 2 : 4)];
        size_t n = rng() % 400;
        if (round % 3 == 0) hay += pat;
        while (hay.size() < n) {
          if (rng() % 8 == 0)
            hay += pat;
          else
            hay += letters[rng() % (round % 2 ? 2 : 4)];
        }
        if (round % 5 < 2) hay += pat;
        auto h = reinterpret_cast<const unsigned char*>(hay.data());
        bytefinder f;
        prepfinder(f, reinterpret_cast<const unsigned char*>(pat.data()), pat.size(), k);
        for (size_t from = 0;;) {
          const unsigned char* got = findbytes(f, h + from, hay.size() - from);
          long want = naive(hay.substr(from), pat);
          ASSERT_EQ(got ? long(got - h - from) : -1, want) << testing::PrintToString(hay);
          if (!got) break;
          from = size_t(got - h) + patlen;
        }
      }
    }
  }
}

TEST(Bytesearch, CountbyteMatchesStdCount) {
  // Lengths around the vector widths and around the 255 blocks after which
  // the byte-wide lane sums are folded, over data full of the byte.
  for (simdkernel k : kernelshere()) {
    std::mt19937 rng(11);
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 95, 255 * 16, 255 * 32 - 1, 255 * 32,
                     255 * 32 + 1, 3 * 255 * 32 + 77}) {
      for (int density : {0, 1, 2, 255}) {
        SCOPED_TRACE(testing::Message()
                     << "kernel " << int(k) << ", " << n << " bytes, density " << density);
        std::string s(n, 'x');
        for (char& c : s)
          if (int(rng() % 256) < density) c = '\n';
        auto p = reinterpret_cast<const unsigned char*>(s.data());
        EXPECT_EQ(countbyte(p, n, '\n', k), size_t(std::count(s.begin(), s.end(), '\n')));
      }
    }
  }
}

}  // namespace
