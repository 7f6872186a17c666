// In sorted order the keys below a node form one run, and each child's keys
// a run inside it, so a level of the trie is a list of runs: a node's keys
// that end at its depth come first (a prefix sorts before its extensions),
// the rest split by their next byte into the children's runs. Making the
// levels one after the other numbers the nodes breadth-first and puts every
// node's children together, in byte order.
//
// The sort compares 8 bytes of two keys as one number, kept next to the
// index, and goes back to the keys only for a run that ties in all 8; the
// keys are then copied in sorted order into one block, so that every level
// reads them front to back instead of all over the list.
#include "mutarm/sorttrie.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "mutarm/flatsort.h"
#include "mutarm/setupcrew.h"

namespace {

struct keyrun {
  uint32_t lo, hi;  // places in the sorted order
};

struct sortkey {
  uint64_t head;  // 8 bytes of the key from the sort's depth, big-endian, zeros past its end
  uint32_t idx;
  uint32_t left;  // bytes of the key from that depth, at most 9 (more than the head holds)
};

bool before(const sortkey& a, const sortkey& b) {
  if (a.head != b.head) return a.head < b.head;
  return a.left != b.left ? a.left < b.left : a.idx < b.idx;
}

sortkey keyat(std::string_view k, uint32_t idx, size_t depth) {
  sortkey s{0, idx, uint32_t(std::min<size_t>(k.size() - depth, 9))};
  unsigned char b[8] = {};
  k.copy(reinterpret_cast<char*>(b), 8, depth);
  for (unsigned char c : b) s.head = s.head << 8 | c;
  return s;
}

// Sorts s, the keys at depth 0, by their bytes. Equal heads with fewer
// than 8 bytes left mean a prefix (the padding zeros stand for nothing),
// which the byte count orders; keys that agree in all 8 with more to come
// are sorted again, as a run, by their next 8.
void sortbybytes(const patlist& keys, sortkey* s, size_t n) {
  struct run {
    size_t lo, hi, depth;
  };
  std::vector<run> todo{{0, n, 0}};
  while (!todo.empty()) {
    run r = todo.back();
    todo.pop_back();
    flatsort(s + r.lo, s + r.hi, before);
    for (size_t k = r.lo; k < r.hi;) {
      size_t g = k + 1;
      while (g < r.hi && s[g].head == s[k].head && s[g].left == s[k].left) g++;
      if (s[k].left == 9 && g - k > 1) {
        for (size_t j = k; j < g; j++) s[j] = keyat(keys[s[j].idx], s[j].idx, r.depth + 8);
        todo.push_back({k, g, r.depth + 8});
      }
      k = g;
    }
  }
}

// Sorts s as sortbybytes does, sharing the work among the crew: the keys
// are put in buckets by their first two bytes, which order them before any
// other byte does, and each thread sorts a run of buckets of about an
// equal share of the keys. The order is the one there is, keys comparing
// equal only with themselves.
void sortshared(const patlist& keys, std::vector<sortkey>& s, setupcrew& crew) {
  std::vector<sortkey> out(s.size());
  std::vector<size_t> at(size_t(1) << 16 | 1);
  for (const sortkey& k : s) at[(k.head >> 48) + 1]++;
  for (size_t b = 1; b < at.size(); b++) at[b] += at[b - 1];
  std::vector<size_t> fill(at.begin(), at.end() - 1);
  for (const sortkey& k : s) out[fill[k.head >> 48]++] = k;
  // The parts end at bucket boundaries, about 8 a thread, so that a thread
  // that is kept waiting holds up a small part of the sort.
  const size_t parts = 8 * size_t(crew.size);
  std::vector<size_t> ends(parts + 1, s.size());
  ends[0] = 0;
  for (size_t p = 1, b = 0; p < parts; p++) {
    while (at[b] < s.size() * p / parts) b++;
    ends[p] = std::max(ends[p - 1], at[b]);
  }
  runparts(crew, unsigned(parts),
           [&](unsigned p) { sortbybytes(keys, out.data() + ends[p], ends[p + 1] - ends[p]); });
  s.swap(out);
}

}  // namespace

std::vector<uint32_t> sortkeys(const patlist& keys, setupcrew* crew) {
  std::vector<sortkey> sorted;
  for (size_t i = 0; i < keys.size(); i++)
    if (!keys[i].empty()) sorted.push_back(keyat(keys[i], uint32_t(i), 0));
  if (crew && crew->size > 1)
    sortshared(keys, sorted, *crew);
  else
    sortbybytes(keys, sorted.data(), sorted.size());
  std::vector<uint32_t> order(sorted.size());
  for (size_t k = 0; k < sorted.size(); k++) order[k] = sorted[k].idx;
  return order;
}

void makesorttrie(sorttrie& t, const patlist& keys, const std::vector<uint32_t>& order,
                  size_t tailmin, bool endsON) {
  std::vector<size_t> at(order.size() + 1);
  std::vector<uint32_t> len(order.size());
  size_t total = 0;
  for (uint32_t i : order) total += keys[i].size();
  std::string block;
  block.reserve(total);
  for (size_t k = 0; k < order.size(); k++) {
    std::string_view key = keys[order[k]];
    at[k] = block.size();
    len[k] = uint32_t(key.size());
    block += key;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block.data());
  // With endsON, chainto[k]: the last key of the run from k on in which
  // each key begins the next; the keys [lo, hi) of a node form such a
  // chain when chainto[lo] reaches hi - 1, and make one tail.
  std::vector<uint32_t> chainto;
  if (endsON && !order.empty()) {
    chainto.resize(order.size());
    chainto.back() = uint32_t(order.size() - 1);
    for (size_t k = order.size() - 1; k-- > 0;) {
      const bool begins =
          len[k] <= len[k + 1] && memcmp(bytes + at[k], bytes + at[k + 1], len[k]) == 0;
      chainto[k] = begins ? chainto[k + 1] : uint32_t(k);
    }
  }
  t = sorttrie{};
  t.label.push_back(0);
  t.termidx.push_back(sorttrie::none);
  std::vector<keyrun> level{{0, uint32_t(order.size())}}, next;
  size_t levelfirst = 0;  // the node of level[0]
  for (size_t depth = 0; !level.empty(); depth++) {
    next.clear();
    for (size_t k = 0; k < level.size(); k++) {
      uint32_t v = uint32_t(levelfirst + k);
      uint32_t lo = level[k].lo, hi = level[k].hi;
      for (; lo < hi && len[lo] == depth; lo++) {
        t.termidx[v] = std::min(t.termidx[v], order[lo]);
        t.maxlen = std::max(t.maxlen, depth);
      }
      t.first.push_back(uint32_t(t.label.size()));
      const bool chain = hi - lo == 1 || (lo < hi && !chainto.empty() && chainto[lo] >= hi - 1);
      if (chain && len[hi - 1] - depth >= tailmin) {
        trietail tail{v, order[hi - 1], uint32_t(depth), order[hi - 1]};
        tail.ends = uint32_t(t.tailends.size());
        // Equal keys come in index order: the first of them is the one
        // whose record counts.
        for (uint32_t k = lo; k + 1 < hi; k++) {
          if (k > lo && len[k] == len[k - 1]) continue;
          if (len[k] == len[hi - 1]) {
            tail.idx = order[k];
            break;
          }
          t.tailends.push_back({len[k], order[k]});
        }
        tail.nends = uint32_t(t.tailends.size()) - tail.ends;
        t.tails.push_back(tail);
        t.maxlen = std::max<size_t>(t.maxlen, len[hi - 1]);
        continue;
      }
      while (lo < hi) {
        unsigned char c = bytes[at[lo] + depth];
        uint32_t g = lo + 1;
        while (g < hi && bytes[at[g] + depth] == c) g++;
        t.label.push_back(c);
        t.termidx.push_back(sorttrie::none);
        next.push_back({lo, g});
        lo = g;
      }
    }
    levelfirst += level.size();
    level.swap(next);
  }
  t.first.push_back(uint32_t(t.label.size()));
  // Children come after their parent, so one backward pass sees a node's
  // children before the node.
  t.minidx = t.termidx;
  for (const trietail& tail : t.tails) {
    t.minidx[tail.node] = std::min(t.minidx[tail.node], tail.idx);
    for (uint32_t e = tail.ends; e < tail.ends + tail.nends; e++)
      t.minidx[tail.node] = std::min(t.minidx[tail.node], t.tailends[e].idx);
  }
  for (size_t v = t.size(); v-- > 0;)
    for (uint32_t c = t.first[v]; c < t.first[v + 1]; c++)
      t.minidx[v] = std::min(t.minidx[v], t.minidx[c]);
}

namespace {

// Counts k among the lost keys, and keeps it while it is among the first.
void notelost(lostkeys& lost, keyshadow k) {
  lost.count++;
  std::vector<keyshadow>& first = lost.first;
  if (first.size() == lostkeys::kept) {
    if (k.idx > first.back().idx) return;
    first.pop_back();
  }
  auto at = std::upper_bound(first.begin(), first.end(), k,
                             [](const keyshadow& a, const keyshadow& b) { return a.idx < b.idx; });
  first.insert(at, k);
}

}  // namespace

uint32_t sortchild(const sorttrie& t, uint32_t v, unsigned char c) {
  auto lo = t.label.begin() + t.first[v], hi = t.label.begin() + t.first[v + 1];
  auto at = std::lower_bound(lo, hi, c);
  return at != hi && *at == c ? uint32_t(at - t.label.begin()) : sorttrie::none;
}

std::vector<uint32_t> winningkeys(const patlist& keys, const std::vector<uint32_t>& order,
                                  lostkeys* lost) {
  // In sorted order the keys that begin the current one come before it,
  // and each begins the one before it too: they are the chain on path,
  // each with the lowest index along the chain up to it.
  struct onpath {
    uint32_t idx, least;
  };
  std::vector<onpath> path;
  std::vector<uint32_t> won;
  for (uint32_t i : order) {
    while (!path.empty() && !keys[i].starts_with(keys[path.back().idx])) path.pop_back();
    uint32_t least = path.empty() ? sorttrie::none : path.back().least;
    if (i < least)
      won.push_back(i);
    else if (lost)
      notelost(*lost, {i, least});
    path.push_back({i, std::min(least, i)});
  }
  flatsort(won.data(), won.data() + won.size(), std::less<uint32_t>());
  return won;
}
