// The search of one pattern for the step clock (engine/stepclock.h).
// Matches are found with findbytes over the buffered input. A failed
// attempt at q reads through q + k(q), k(q) the length of the longest
// prefix of the pattern that starts at q; the clock asks for it only within
// a threshold's reach, and gets it for a whole window at once from a
// Z-function pass against the pattern, linear in the window. A pattern
// byte costs the search four bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "simd/bytesearch.h"
#include "engine/stepclock.h"

struct singlepattern {
  const unsigned char* pat = nullptr;
  size_t patlen = 0;
  bytefinder finder{};
  std::vector<uint32_t> zpat{};  // zpat[i]: longest prefix of pat starting at pat[i]
};

// Prepares pat[0, patlen), patlen > 0; pat must outlive the search.
void preppattern(singlepattern& s, const unsigned char* pat, size_t patlen);

// The winners of a split run's boundary windows (engine/splitpoints): every
// occurrence of the pattern, overlapping ones included.
inline void eachoccurrence(const singlepattern& s, const unsigned char* p, size_t n,
                           const std::function<bool(size_t pos, size_t len)>& visit) {
  for (size_t from = 0; from < n;) {
    const unsigned char* hit = findbytes(s.finder, p + from, n - from);
    if (!hit) return;
    size_t pos = size_t(hit - p);
    if (!visit(pos, s.patlen)) return;
    from = pos + 1;
  }
}

// counting: whether the run counts its scans (the positions that hold the
// pattern's first byte). The replacement comes from the engine that wraps
// this one; idx is the pattern's index in its list.
template <bool counting>
struct singlesearch {
  static constexpr bool countsscans = counting;
  const singlepattern& p;
  uint32_t idx = 0;
  size_t maxlen = p.patlen;

  const runstatus* fault() const { return nullptr; }

  clockmatch find(const inputwindow& w, uint64_t from, uint64_t to) const {
    clockmatch m;
    const unsigned char* hit =
        findbytes(p.finder, w.at(from), size_t(std::min(w.end(), to + p.patlen - 1) - from));
    if (hit) {
      m.pos = from + uint64_t(hit - w.at(from));
      m.len = p.patlen;
      m.idx = idx;
    }
    return m;
  }

  // The clock's leads: the depths, then their running reach.
  void leads(const inputwindow& w, uint64_t from, uint64_t to,
             const std::deque<clockmatch>& recent, std::vector<uint32_t>& lead) const {
    depths(w, from, to, lead);
    lead.push_back(0);
    uint64_t reached = 0;
    auto next = recent.cbegin();
    for (uint64_t q = from;; q++) {
      // A match's attempt read the whole pattern; its inner positions are
      // no attempts.
      while (next != recent.cend() && next->pos + next->len <= q) ++next;
      uint64_t reach = q + 1 + lead[q - from];
      if (next != recent.cend() && next->pos <= q) reach = next->pos < q ? 0 : q + 1 + p.patlen;
      lead[q - from] = uint32_t(std::max(q + 1, reached) - q - 1);
      if (q == to) return;
      reached = std::max(reached, reach);
    }
  }

  // d[q - from] = the length of the longest prefix of pat that starts at q.
  void depths(const inputwindow& w, uint64_t from, uint64_t to, std::vector<uint32_t>& d) const {
    const unsigned char* t = w.at(from);
    size_t n = size_t(std::min(w.end(), to + p.patlen) - from);
    size_t count = size_t(to - from);
    d.assign(count, 0);
    size_t l = 0, r = 0;  // t[l, r) equals pat[0, r - l), r the furthest seen
    for (size_t i = 0; i < count; i++) {
      size_t k = 0;
      if (i < r) {
        size_t z = p.zpat[i - l];
        if (z < r - i) {
          d[i] = uint32_t(z);
          continue;
        }
        k = r - i;
      }
      while (i + k < n && k < p.patlen && t[i + k] == p.pat[k]) k++;
      d[i] = uint32_t(k);
      if (i + k > r) {
        l = i;
        r = i + k;
      }
    }
  }

  uint64_t countscans(const inputwindow& w, uint64_t from, uint64_t to) const {
    return countbyte(w.at(from), size_t(to - from), p.pat[0], p.finder.kernel);
  }

  uint64_t nthscan(const inputwindow& w, uint64_t from, uint64_t to, uint64_t n) const {
    for (uint64_t q = from; q < to; q++)
      if (*w.at(q) == p.pat[0] && --n == 0) return q;
    return never;
  }
};
