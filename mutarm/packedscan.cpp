// Buckets: with up to 8 patterns each has its own, so a bucket bit names a
// pattern; with more, patterns sorted by their first bytes share buckets
// in runs spread over all 8, so a bucket's masks stay narrow and as few
// patterns as may share one (10 patterns: two pairs and six alone, not
// five pairs, which let 30 % more candidates through). The filter tests up to three
// leading bytes, as many as the shortest pattern has.
//
// A position whose bits pass is confirmed for every pattern of its
// buckets; among those that match, the lowest index wins, as when the
// patterns are tried in file order. Positions are confirmed in increasing
// order, so the first position with a match is the leftmost.
#include "mutarm/packedscan.h"

#include <algorithm>
#include <cstring>

namespace {

const int64_t positioncost = 4;  // credit a confirmed position costs, and per pattern tried
const int64_t creditcap = 4096;  // a long quiet stretch earns no more

// Whether entry x lies at p[q, n): the first 8 bytes in one load where
// they are in the buffer, the rest by memcmp.
bool matchesat(const packedscan& s, const packedentry& x, const unsigned char* p, size_t n,
               size_t q) {
  if (x.len > n - q) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s.bytes.data()) + x.at;
  if (n - q < 8) return memcmp(p + q, bytes, x.len) == 0;
  uint64_t v;
  memcpy(&v, p + q, 8);
  return ((v ^ x.head) & x.headmask) == 0 &&
         (x.len <= 8 || memcmp(p + q + 8, bytes + 8, x.len - 8) == 0);
}

}  // namespace

void buildpacked(packedscan& s, const patlist& pats, const std::vector<uint32_t>& which,
                 simdkernel kernel) {
  s = packedscan{};
  s.kernel = kernel;
  size_t shortest = SIZE_MAX;
  for (uint32_t i : which) shortest = std::min(shortest, pats[i].size());
  s.masks.width = int(std::min<size_t>(3, shortest));
  std::vector<uint32_t> sorted(which);
  std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
    return memcmp(pats[a].data(), pats[b].data(), size_t(s.masks.width)) < 0;
  });
  std::vector<uint32_t> bucket(pats.size());
  for (size_t k = 0; k < sorted.size(); k++) bucket[sorted[k]] = uint32_t(k * 8 / sorted.size());
  for (int b = 0; b < 8; b++) {
    s.bucketfirst[b] = uint32_t(s.entries.size());
    for (uint32_t i : which) {  // which is in index order
      if (bucket[i] != uint32_t(b)) continue;
      packedentry e{0, 0, i, uint32_t(pats[i].size()), uint32_t(s.bytes.size())};
      for (size_t j = 0; j < 8 && j < pats[i].size(); j++) {
        e.head |= uint64_t(static_cast<unsigned char>(pats[i][j])) << (8 * j);
        e.headmask |= uint64_t(0xff) << (8 * j);
      }
      s.entries.push_back(e);
      s.bytes += pats[i];
      for (int j = 0; j < s.masks.width; j++) {
        unsigned char c = static_cast<unsigned char>(pats[i][j]);
        s.masks.lo[j][c & 15] |= uint8_t(1u << b);
        s.masks.hi[j][c >> 4] |= uint8_t(1u << b);
      }
    }
  }
  s.bucketfirst[8] = uint32_t(s.entries.size());
}

packedhit packedfind(const packedscan& s, const unsigned char* p, uint64_t base, size_t n,
                     size_t from, int64_t& credit, int64_t slack, packedwindow& win) {
  const unsigned char* lanes = win.lanes;
  uint64_t set = 0;
  size_t passed = from;  // credit is earned up to here
  for (size_t at = from; at < n; at += 64) {
    if (base + at >= win.at && base + at - win.at < 64 && win.at >= base &&
        win.at - base + 63 + size_t(s.masks.width) <= n) {
      // The kept window, whole in this buffer too: its candidates from at on.
      const unsigned shift = unsigned(base + at - win.at);
      at = size_t(win.at - base);
      set = win.set >> shift << shift;
      if (set == 0) continue;
    } else {
      at = nibblefind(s.masks, p, n, at, win.lanes, set, s.kernel);
      if (at >= n) break;
      const bool whole = at + 63 + size_t(s.masks.width) <= n;
      win.at = whole ? base + at : UINT64_MAX;
      win.set = set;
    }
    if (at > passed) {
      credit = std::min(creditcap, credit + int64_t(at - passed));
      passed = at;
    }
    if (credit + slack < 0) return {passed, 0, true};
    for (; set != 0; set &= set - 1) {
      size_t k = size_t(__builtin_ctzll(set));
      size_t q = at + k;
      uint32_t best = UINT32_MAX;
      credit -= positioncost;
      for (unsigned bits = lanes[k]; bits != 0; bits &= bits - 1) {
        int bk = __builtin_ctz(bits);
        for (uint32_t e = s.bucketfirst[bk]; e < s.bucketfirst[bk + 1]; e++) {
          const packedentry& x = s.entries[e];
          if (x.idx >= best) break;
          credit -= positioncost + x.len / 16;
          if (matchesat(s, x, p, n, q)) {
            best = x.idx;
            break;
          }
        }
      }
      if (best != UINT32_MAX) return {q, best, false};
    }
  }
  credit = std::min(creditcap, credit + int64_t(n - passed));
  return {n, 0, false};
}
