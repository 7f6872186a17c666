// Buckets: with up to 8 patterns each has its own, so a bucket bit names a
// pattern; with more, patterns sorted by their first bytes share buckets
// in runs, so a bucket's masks stay narrow. The filter tests up to three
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

}  // namespace

void buildpacked(packedscan& s, const std::vector<std::string>& pats,
                 const std::vector<uint32_t>& which, bool vector) {
  s = packedscan{};
  s.vector = vector;
  size_t shortest = SIZE_MAX;
  for (uint32_t i : which) shortest = std::min(shortest, pats[i].size());
  s.masks.width = int(std::min<size_t>(3, shortest));
  std::vector<uint32_t> sorted(which);
  std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
    return memcmp(pats[a].data(), pats[b].data(), size_t(s.masks.width)) < 0;
  });
  std::vector<uint32_t> bucket(pats.size());
  const size_t perbucket = (sorted.size() + 7) / 8;
  for (size_t k = 0; k < sorted.size(); k++) bucket[sorted[k]] = uint32_t(k / perbucket);
  for (int b = 0; b < 8; b++) {
    s.bucketfirst[b] = uint32_t(s.entries.size());
    for (uint32_t i : which) {  // which is in index order
      if (bucket[i] != uint32_t(b)) continue;
      s.entries.push_back({i, uint32_t(pats[i].size()), uint32_t(s.bytes.size())});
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

packedhit packedfind(const packedscan& s, const unsigned char* p, size_t n, size_t from,
                     int64_t& credit, int64_t slack) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s.bytes.data());
  unsigned char lanes[16];
  size_t passed = from;  // credit is earned up to here
  for (size_t at = from; at < n;) {
    size_t b = nibblefind(s.masks, p, n, at, lanes, s.vector);
    if (b >= n) break;
    credit = std::min(creditcap, credit + int64_t(b - passed));
    passed = b;
    if (credit + slack < 0) return {b, 0, true};
    for (size_t k = 0; k < 16; k++) {
      if (lanes[k] == 0) continue;
      size_t q = b + k;
      uint32_t best = UINT32_MAX;
      credit -= positioncost;
      for (unsigned bits = lanes[k]; bits != 0; bits &= bits - 1) {
        int bk = __builtin_ctz(bits);
        for (uint32_t e = s.bucketfirst[bk]; e < s.bucketfirst[bk + 1]; e++) {
          const packedentry& x = s.entries[e];
          if (x.idx >= best) break;
          credit -= positioncost + x.len / 16;
          if (x.len <= n - q && memcmp(p + q, bytes + x.at, x.len) == 0) {
            best = x.idx;
            break;
          }
        }
      }
      if (best != UINT32_MAX) return {q, best, false};
    }
    at = b + 16;
  }
  credit = std::min(creditcap, credit + int64_t(n - passed));
  return {n, 0, false};
}
