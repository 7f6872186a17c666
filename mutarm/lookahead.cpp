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
#include <string_view>

namespace {

// The far link of tail state g (less the node count) among runs by g.
uint32_t farof(const std::vector<tailrun>& runs, uint32_t g) {
  const tailrun& at = runof(runs, g);
  return at.x + (g - at.g);
}

// Steps through the trie's states, nodes and tails alike.
struct triewalk {
  const sorttrie& t;
  const trielinks& l;
  const patlist& keys;
  const uint32_t nodes = uint32_t(t.size());
  uint32_t lastk = 0;  // the tail last looked up: a walk mostly stays in one

  // The tail of tail state v.
  uint32_t tailof(uint32_t v) {
    const uint32_t g = v - nodes;
    if (g < l.tailat[lastk] || g >= l.tailat[lastk + 1])
      lastk =
          uint32_t(std::upper_bound(l.tailat.begin(), l.tailat.end(), g) - l.tailat.begin() - 1);
    return lastk;
  }
  // The tail that hangs from node v, or none.
  uint32_t hanging(uint32_t v) const {
    auto at = std::lower_bound(t.tails.begin(), t.tails.end(), v,
                               [](const trietail& a, uint32_t v) { return a.node < v; });
    return at != t.tails.end() && at->node == v ? uint32_t(at - t.tails.begin()) : sorttrie::none;
  }
  // The byte into state g (less nodes) of tail k.
  unsigned char tailbyte(uint32_t k, uint32_t g) const {
    const trietail& tail = t.tails[k];
    return static_cast<unsigned char>(keys[tail.key][tail.from + (g - l.tailat[k])]);
  }
  // The child of state v along b that leads to a key listed up to upto, or
  // none. Most nodes of long patterns have one child: looked at before a
  // search.
  uint32_t step(uint32_t v, unsigned char b, uint32_t upto) {
    if (v >= nodes) {
      const uint32_t k = tailof(v), g = v - nodes + 1;
      const bool on = g < l.tailat[k + 1] && tailbyte(k, g) == b && t.tails[k].idx <= upto;
      return on ? v + 1 : sorttrie::none;
    }
    const uint32_t lo = t.first[v], hi = t.first[v + 1];
    uint32_t x = sorttrie::none;
    if (hi - lo == 1) {
      x = t.label[lo] == b ? lo : sorttrie::none;
    } else if (hi > lo) {
      x = sortchild(t, v, b);
    } else if (!t.tails.empty()) {
      const uint32_t k = hanging(v);
      const bool on =
          k != sorttrie::none && tailbyte(k, l.tailat[k]) == b && t.tails[k].idx <= upto;
      return on ? nodes + l.tailat[k] : sorttrie::none;
    }
    return x != sorttrie::none && t.minidx[x] <= upto ? x : sorttrie::none;
  }
  // The depth of tail state v.
  uint64_t taildepth(uint32_t v) {
    const uint32_t k = tailof(v);
    return t.tails[k].from + 1 + (v - nodes - l.tailat[k]);
  }
  // The failure state of v.
  uint32_t failof(uint32_t v) {
    if (v < nodes) return l.fail[v];
    const uint32_t g = v - nodes;
    const unsigned char d = l.taildepth[g];
    if (d == trielinks::far) return farof(l.farfail, g);
    // The path of a tail state is its key's beginning.
    const uint32_t k = tailof(v);
    const std::string_view key = keys[t.tails[k].key];
    const uint64_t end = taildepth(v);
    uint32_t x = 0;
    for (uint64_t i = end - d; i < end; i++)
      x = step(x, static_cast<unsigned char>(key[i]), sorttrie::none);
    return x;
  }
};

}  // namespace

void makelinks(trielinks& l, const sorttrie& t, const patlist& keys) {
  l.levelfirst.assign(1, 0);
  // The children of a level's nodes are the next level, together.
  for (uint32_t lo = 0, hi = 1; lo < hi;) {
    l.levelfirst.push_back(hi);
    uint32_t next = t.first[hi];
    lo = hi;
    hi = next;
  }
  l.tailat.assign(1, 0);
  for (const trietail& tail : t.tails)
    l.tailat.push_back(l.tailat.back() + uint32_t(keys[tail.key].size() - tail.from));
  l.fail.assign(t.size(), 0);
  l.taildepth.assign(l.tailat.back(), 0);
  l.farfail.clear();
  triewalk tw{t, l, keys};
  // The far links while they are made, by tail: a tail's states come in
  // order, so its runs do; then in farfail, one tail after the other.
  std::vector<std::vector<tailrun>> far(t.tails.size());
  struct linkform {
    triewalk& tw;
    trielinks& l;
    std::vector<std::vector<tailrun>>& far;
    uint32_t child(uint32_t v, unsigned char c) { return tw.step(v, c, sorttrie::none); }
    uint32_t linkof(uint32_t v) {
      if (v < tw.nodes || l.taildepth[v - tw.nodes] != trielinks::far) return tw.failof(v);
      return farof(far[tw.tailof(v)], v - tw.nodes);
    }
    unsigned char tailbyte(uint32_t k, uint32_t g) const { return tw.tailbyte(k, g); }
    void setnode(uint32_t x, uint32_t f) { l.fail[x] = f; }
    void settail(uint32_t k, uint32_t g, uint32_t x) {
      const uint64_t d =
          x >= tw.nodes ? tw.taildepth(x)
                        : uint64_t(std::upper_bound(l.levelfirst.begin(), l.levelfirst.end(), x) -
                                   l.levelfirst.begin() - 1);
      l.taildepth[g] = d <= trielinks::shallow ? static_cast<unsigned char>(d) : trielinks::far;
      if (d <= trielinks::shallow) return;
      // The run of g - 1 goes on when g leads to the state after its link,
      // in the same tail.
      std::vector<tailrun>& runs = far[k];
      const bool goeson = g > l.tailat[k] && l.taildepth[g - 1] == trielinks::far && x > tw.nodes &&
                          farof(runs, g - 1) == x - 1 && x - tw.nodes != l.tailat[tw.tailof(x)];
      if (!goeson) runs.push_back({g, x});
    }
  } form{tw, l, far};
  linkstates(t, l.tailat, form);
  for (std::vector<tailrun>& runs : far) {
    l.farfail.insert(l.farfail.end(), runs.begin(), runs.end());
    std::vector<tailrun>().swap(runs);
  }
}

namespace {

// What the steps of one sweep share: the walk, the window's positions, the
// place in recent and the last attempt that stopped.
struct leadsweep {
  triewalk tw;
  const uint64_t from;
  const uint64_t n;  // positions relative to from; attempts below n
  std::deque<clockmatch>::const_iterator next, last;  // recent from the next match on
  std::vector<uint32_t>& lead;
  // The last attempt that stopped, at lastc, read through lastreach - 1:
  // the steps after it, up to the next one followed, see that bytesread.
  bool stopped = false;
  uint64_t lastc = 0, lastreach = 0;

  // Whether q is an attempt, and the last line its patterns go to; asked
  // for q in increasing order, so one walk through recent serves.
  bool attempt(uint64_t q, uint32_t& upto) {
    if (q >= n) return false;
    const uint64_t at = from + q;
    while (next != last && next->pos + next->len <= at) ++next;
    upto = sorttrie::none;
    if (next != last && next->pos <= at) {
      if (next->pos < at) return false;
      upto = next->idx;
    }
    return true;
  }

  // The depth of v, known to be below below: searched from there down in
  // growing strides, as a failure link mostly drops a level or a few.
  uint64_t depth(uint32_t v, uint64_t below) {
    if (v >= tw.nodes) return tw.taildepth(v);
    const uint32_t* levels = tw.l.levelfirst.data();
    uint64_t hi = std::min<uint64_t>(below, tw.l.levelfirst.size() - 1), stride = 1;  // depth < hi
    while (hi > stride && levels[hi - stride] > v) {
      hi -= stride;
      stride *= 2;
    }
    uint64_t lo = hi > stride ? hi - stride : 0;  // depth >= lo
    return uint64_t(std::upper_bound(levels + lo, levels + hi, v) - levels - 1);
  }

  // The leads of the steps after the last attempt that stopped, through
  // through.
  void settle(uint64_t through) {
    if (!stopped) return;
    for (uint64_t s = lastc + 1; s <= through; s++)
      lead[s] = lastreach > s + 1 ? uint32_t(lastreach - s - 1) : 0;
  }
};

}  // namespace

void sweepleads(const sorttrie& t, const trielinks& l, const patlist& keys, const inputwindow& w,
                uint64_t from, uint64_t to, const std::deque<clockmatch>& recent,
                std::vector<uint32_t>& lead) {
  leadsweep sw{{t, l, keys}, from, to - from, recent.begin(), recent.end(), lead};
  triewalk& tw = sw.tw;
  const uint64_t n = sw.n;
  const uint64_t avail = w.end() - from;
  const unsigned char* p = w.at(from);
  lead.assign(size_t(n + 1), 0);
  // The attempt followed, c at node u, agrees with [c, e).
  bool alive = false;
  uint64_t c = 0, e = 0;
  uint32_t u = 0, upto = sorttrie::none;
  for (;;) {
    if (!alive) {
      if (e >= n) break;
      if (!sw.attempt(e, upto)) {
        e++;
        continue;
      }
      sw.settle(e);
      c = e;
      u = 0;
      alive = true;
    }
    uint32_t x = e < avail ? tw.step(u, p[e], upto) : sorttrie::none;
    if (x != sorttrie::none) {
      u = x;
      e++;
      continue;
    }
    sw.stopped = true;
    sw.lastc = c;
    sw.lastreach = e + 1;
    alive = false;
    // Every later attempt stops here too: nothing follows the window's end.
    if (e >= avail) break;
    for (uint32_t v = u, d = uint32_t(e - c); v != 0 && !alive;) {
      v = tw.failof(v);
      d = uint32_t(sw.depth(v, d));
      const uint64_t q = e - d;
      uint32_t qupto;
      if (!sw.attempt(q, qupto)) continue;
      uint32_t y = tw.step(v, p[e], qupto);
      if (y == sorttrie::none) continue;
      sw.settle(q);
      c = q;
      u = y;
      upto = qupto;
      alive = true;
    }
    e++;
  }
  sw.settle(n);
}
