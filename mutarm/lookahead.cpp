// The reads of the attempts over a window, in one forward pass.
//
// An attempt at q agrees with the input over [q, q + d(q)) and reads
// through q + d(q), so bytesread at a step on s is one more than the
// furthest end e that some attempt before s agrees up to. Call an attempt
// alive at e while it agrees with [q, e): its life is an interval from q,
// so the earliest attempt alive at e never moves back as e grows. The
// pass follows that attempt alone, one trie step per byte; when it stops
// agreeing, the next earliest one alive is on the failure chain of its
// node (the chain lists every suffix of its path that is a trie path, that
// is every later attempt still alive), which skips the positions that are
// no attempts and the attempts of a match that only the patterns up to its
// own may carry on. Each failure link taken makes the followed node
// shallower and each byte makes it one deeper, so the pass costs the
// window plus the bytes it reads ahead, whatever the patterns' length.
//
// An attempt that is not the earliest alive when it stops stops where an
// earlier one still agrees, which reads as far; so the followed attempts
// alone give bytesread, each one reading further than the one before it.
#include "mutarm/lookahead.h"

#include <algorithm>

void makelinks(trielinks& l, const sorttrie& t) {
  l.levelfirst.assign(1, 0);
  // The children of a level's nodes are the next level, together.
  for (uint32_t lo = 0, hi = 1; lo < hi;) {
    l.levelfirst.push_back(hi);
    uint32_t next = t.first[hi];
    lo = hi;
    hi = next;
  }
  // Breadth first: a node's link is shallower, hence done.
  l.fail.assign(t.size(), 0);
  for (uint32_t v = 1; v < t.size(); v++)
    for (uint32_t c = t.first[v]; c < t.first[v + 1]; c++)
      for (uint32_t g = l.fail[v];; g = l.fail[g]) {
        uint32_t x = sortchild(t, g, t.label[c]);
        if (x != sorttrie::none) {
          l.fail[c] = x;
          break;
        }
        if (g == 0) break;
      }
}

void sweepleads(const sorttrie& t, const trielinks& l, const inputwindow& w, uint64_t from,
                uint64_t to, const std::deque<clockmatch>& recent, std::vector<uint32_t>& lead) {
  const uint64_t n = to - from;  // positions relative to from; attempts below n
  const uint64_t avail = w.end() - from;
  const unsigned char* p = w.at(from);
  lead.assign(size_t(n + 1), 0);
  // Whether q is an attempt, and the last line its patterns go to; asked
  // for q in increasing order, so one walk through recent serves.
  auto next = recent.begin();
  auto attempt = [&](uint64_t q, uint32_t& upto) {
    if (q >= n) return false;
    const uint64_t at = from + q;
    while (next != recent.end() && next->pos + next->len <= at) ++next;
    upto = sorttrie::none;
    if (next != recent.end() && next->pos <= at) {
      if (next->pos < at) return false;
      upto = next->idx;
    }
    return true;
  };
  // The depth of v, known to be below below: searched from there down in
  // growing strides, as a failure link mostly drops a level or a few.
  auto depth = [&](uint32_t v, uint64_t below) {
    const uint32_t* levels = l.levelfirst.data();
    uint64_t hi = below, stride = 1;  // depth < hi
    while (hi > stride && levels[hi - stride] > v) {
      hi -= stride;
      stride *= 2;
    }
    uint64_t lo = hi > stride ? hi - stride : 0;  // depth >= lo
    return uint64_t(std::upper_bound(levels + lo, levels + hi, v) - levels - 1);
  };
  // Most nodes of long patterns have one child: looked at before a search.
  auto step = [&](uint32_t v, unsigned char b, uint32_t upto) {
    const uint32_t lo = t.first[v], hi = t.first[v + 1];
    uint32_t x = sorttrie::none;
    if (hi - lo == 1)
      x = t.label[lo] == b ? lo : sorttrie::none;
    else if (hi > lo)
      x = sortchild(t, v, b);
    return x != sorttrie::none && t.minidx[x] <= upto ? x : sorttrie::none;
  };
  // The attempt followed, c at node u, agrees with [c, e). The last one
  // that stopped read through lastreach - 1: the steps after it, up to the
  // next one followed, see that bytesread.
  bool alive = false, stopped = false;
  uint64_t c = 0, e = 0, lastc = 0, lastreach = 0;
  uint32_t u = 0, upto = sorttrie::none;
  auto settle = [&](uint64_t through) {
    if (!stopped) return;
    for (uint64_t s = lastc + 1; s <= through; s++)
      lead[s] = lastreach > s + 1 ? uint32_t(lastreach - s - 1) : 0;
  };
  for (;;) {
    if (!alive) {
      if (e >= n) break;
      if (!attempt(e, upto)) {
        e++;
        continue;
      }
      settle(e);
      c = e;
      u = 0;
      alive = true;
    }
    uint32_t x = e < avail ? step(u, p[e], upto) : sorttrie::none;
    if (x != sorttrie::none) {
      u = x;
      e++;
      continue;
    }
    stopped = true;
    lastc = c;
    lastreach = e + 1;
    alive = false;
    // Every later attempt stops here too: nothing follows the window's end.
    if (e >= avail) break;
    for (uint32_t v = u, d = uint32_t(e - c); v != 0 && !alive;) {
      v = l.fail[v];
      d = uint32_t(depth(v, d));
      const uint64_t q = e - d;
      uint32_t qupto;
      if (!attempt(q, qupto)) continue;
      uint32_t y = step(v, p[e], qupto);
      if (y == sorttrie::none) continue;
      settle(q);
      c = q;
      u = y;
      upto = qupto;
      alive = true;
    }
    e++;
  }
  settle(n);
}
