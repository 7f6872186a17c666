// The set-up's sort against std::sort on the shapes that matter to a
// quicksort, and against an adversary that makes every split as bad as it
// can: the heap sort must keep the count of comparisons near n log n.
#include "mutarm/flatsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>
#include <vector>

namespace {

TEST(Flatsort, SortsAsStdSort) {
  std::mt19937 rng(27);
  const struct {
    const char* name;
    std::function<uint32_t(size_t i, size_t n)> value;
  } shapes[] = {
      {"random", [&](size_t, size_t) { return uint32_t(rng()); }},
      {"few values", [&](size_t, size_t) { return uint32_t(rng() % 3); }},
      {"all equal", [](size_t, size_t) { return 7u; }},
      {"ascending", [](size_t i, size_t) { return uint32_t(i); }},
      {"descending", [](size_t i, size_t n) { return uint32_t(n - i); }},
      {"organ pipe", [](size_t i, size_t n) { return uint32_t(std::min(i, n - i)); }},
      {"sawtooth", [](size_t i, size_t) { return uint32_t(i % 17); }},
  };
  for (const auto& shape : shapes) {
    for (size_t n : {0, 1, 2, 16, 17, 18, 100, 1000, 20000}) {
      SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(n));
      std::vector<uint32_t> v(n);
      for (size_t i = 0; i < n; i++) v[i] = shape.value(i, n);
      std::vector<uint32_t> want = v;
      std::sort(want.begin(), want.end());
      flatsort(v.data(), v.data() + n, std::less<uint32_t>());
      ASSERT_EQ(v, want);
    }
  }
}

// McIlroy's adversary decides each item's value only when a comparison
// needs it, so as to make the pivot the least of what remains.
TEST(Flatsort, AdversaryCannotMakeItQuadratic) {
  for (size_t n : {1000, 30000}) {
    SCOPED_TRACE(n);
    const size_t gas = n;
    std::vector<size_t> val(n, gas), items(n);
    for (size_t i = 0; i < n; i++) items[i] = i;
    size_t solid = 0, candidate = 0, compares = 0;
    auto less = [&](size_t x, size_t y) {
      compares++;
      if (val[x] == gas && val[y] == gas) val[x == candidate ? x : y] = solid++;
      if (val[x] == gas)
        candidate = x;
      else if (val[y] == gas)
        candidate = y;
      return val[x] < val[y];
    };
    flatsort(items.data(), items.data() + n, less);
    for (size_t k = 1; k < n; k++) ASSERT_LE(val[items[k - 1]], val[items[k]]) << k;
    EXPECT_LT(compares, 16 * n * size_t(std::bit_width(n)));
  }
}

}  // namespace
