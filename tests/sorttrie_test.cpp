// The sorted order of a list and the keys that can win, against plain
// comparisons, on lists whose keys tie for 8 bytes and more.
#include "mutarm/sorttrie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mutarm/setupcrew.h"

namespace {

// Keys over a few bytes, NUL among them (it is what pads a short head),
// that share long runs: each is a random prefix of a stem plus a tail.
std::vector<std::string> tiedkeys(std::mt19937& rng) {
  const std::string bytes("ab\0", 3);
  std::string stem;
  for (int i = 0; i < 20; i++) stem += bytes[rng() % 3];
  std::vector<std::string> keys;
  for (size_t n = 1 + rng() % 12; n > 0; n--) {
    std::string k = stem.substr(0, rng() % 21);
    for (size_t t = rng() % 3; t > 0; t--) k += bytes[rng() % 3];
    keys.push_back(k);
  }
  return keys;
}

TEST(Sorttrie, OrderAndWinnersAgreeWithPlainComparisons) {
  std::mt19937 rng(1216);
  for (int i = 0; i < 3000; i++) {
    std::vector<std::string> keys = tiedkeys(rng);
    std::vector<uint32_t> want;
    for (uint32_t k = 0; k < keys.size(); k++)
      if (!keys[k].empty()) want.push_back(k);
    std::sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
      return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
    });
    std::vector<uint32_t> order = sortkeys(keys);
    ASSERT_EQ(order, want) << testing::PrintToString(keys);

    // A key wins unless an earlier key is a prefix of it or equal to it;
    // the lowest such key is the one that beats it.
    std::vector<uint32_t> winners, losers, beatenby;
    for (uint32_t k = 0; k < keys.size(); k++) {
      if (keys[k].empty()) continue;
      uint32_t by = sorttrie::none;
      for (uint32_t e = 0; e < k && by == sorttrie::none; e++)
        if (!keys[e].empty() && keys[k].compare(0, keys[e].size(), keys[e]) == 0) by = e;
      if (by == sorttrie::none) {
        winners.push_back(k);
      } else {
        losers.push_back(k);
        beatenby.push_back(by);
      }
    }
    // The losers are counted, and the first few kept.
    lostkeys lost;
    ASSERT_EQ(winningkeys(keys, order, &lost), winners) << testing::PrintToString(keys);
    ASSERT_EQ(lost.count, losers.size()) << testing::PrintToString(keys);
    losers.resize(std::min(losers.size(), lostkeys::kept));
    beatenby.resize(losers.size());
    std::vector<uint32_t> gotlosers, gotby;
    for (const keyshadow& k : lost.first) {
      gotlosers.push_back(k.idx);
      gotby.push_back(k.by);
    }
    ASSERT_EQ(gotlosers, losers) << testing::PrintToString(keys);
    ASSERT_EQ(gotby, beatenby) << testing::PrintToString(keys);
  }
}

// The sort shared by a crew, its keys in buckets by their first two bytes,
// against the one thread's: lists whose keys crowd into one bucket, tie
// past it, are padded with NULs or are empty.
TEST(Sorttrie, SharedSortIsTheOneThreadsOrder) {
  std::mt19937 rng(103);
  std::vector<std::string> tied;
  while (tied.size() < 20000)
    for (std::string& k : tiedkeys(rng)) tied.push_back(std::move(k));
  std::vector<std::string> words, onebucket, nuls;
  for (int i = 0; i < 20000; i++) {
    std::string w;
    for (size_t n = 1 + rng() % 12; n > 0; n--) w += char('a' + rng() % 26);
    words.push_back(w);
    onebucket.push_back("zz" + w);
    nuls.push_back(std::string(rng() % 3, '\0') + w.substr(0, rng() % 3));
  }
  const struct {
    const char* name;
    const std::vector<std::string>& keys;
  } lists[] = {
      {"keys that tie for 8 bytes and more", tied},
      {"words", words},
      {"one bucket", onebucket},
      {"NULs, prefixes and empty keys", nuls},
  };
  for (const auto& l : lists) {
    const std::vector<uint32_t> want = sortkeys(l.keys);
    for (unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(threads) + " threads");
      setupcrew crew;
      startcrew(crew, threads);
      EXPECT_EQ(sortkeys(l.keys, &crew), want);
    }
  }
}

}  // namespace
