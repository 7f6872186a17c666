// In sorted order the keys below a node form one run, and each child's keys
// a run inside it, so a level of the trie is a list of runs: a node's keys
// that end at its depth come first (a prefix sorts before its extensions),
// the rest split by their next byte into the children's runs. Making the
// levels one after the other numbers the nodes breadth-first and puts every
// node's children together, in byte order.
//
// The sort compares the first 8 bytes of two keys as one number, kept next
// to the index, and looks at the keys themselves only on a tie; the keys
// are then copied in sorted order into one block, so that every level
// reads them front to back instead of all over the list.
#include "mutarm/sorttrie.h"

#include <algorithm>
#include <cstring>

namespace {

struct keyrun {
  uint32_t lo, hi;  // places in the sorted order
};

struct sortkey {
  uint64_t head;  // the first 8 bytes, big-endian, zeros past the end
  uint32_t idx;
};

uint64_t headof(const std::string& k) {
  uint64_t h = 0;
  for (size_t j = 0; j < 8; j++) h = h << 8 | (j < k.size() ? static_cast<unsigned char>(k[j]) : 0);
  return h;
}

bool startswith(const std::string& k, const std::string& prefix) {
  return k.size() >= prefix.size() && memcmp(k.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::vector<uint32_t> sortkeys(const std::vector<std::string>& keys) {
  std::vector<sortkey> sorted;
  for (size_t i = 0; i < keys.size(); i++)
    if (!keys[i].empty()) sorted.push_back({headof(keys[i]), uint32_t(i)});
  // Equal heads with a key shorter than 8 bytes: the zeros that pad it
  // may stand for bytes of the other, so the tie goes to the keys.
  std::sort(sorted.begin(), sorted.end(), [&](const sortkey& a, const sortkey& b) {
    if (a.head != b.head) return a.head < b.head;
    const std::string &ka = keys[a.idx], &kb = keys[b.idx];
    int c = memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()));
    if (c != 0) return c < 0;
    return ka.size() != kb.size() ? ka.size() < kb.size() : a.idx < b.idx;
  });
  std::vector<uint32_t> order(sorted.size());
  for (size_t k = 0; k < sorted.size(); k++) order[k] = sorted[k].idx;
  return order;
}

void makesorttrie(sorttrie& t, const std::vector<std::string>& keys,
                  const std::vector<uint32_t>& order) {
  std::vector<uint32_t> at(order.size() + 1), len(order.size());
  std::string block;
  for (size_t k = 0; k < order.size(); k++) {
    const std::string& key = keys[order[k]];
    at[k] = uint32_t(block.size());
    len[k] = uint32_t(key.size());
    block += key;
  }
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(block.data());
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
        t.maxlen = depth;
      }
      t.first.push_back(uint32_t(t.label.size()));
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
  for (size_t v = t.size(); v-- > 0;)
    for (uint32_t c = t.first[v]; c < t.first[v + 1]; c++)
      t.minidx[v] = std::min(t.minidx[v], t.minidx[c]);
}

uint32_t sortchild(const sorttrie& t, uint32_t v, unsigned char c) {
  auto lo = t.label.begin() + t.first[v], hi = t.label.begin() + t.first[v + 1];
  auto at = std::lower_bound(lo, hi, c);
  return at != hi && *at == c ? uint32_t(at - t.label.begin()) : sorttrie::none;
}

std::vector<uint32_t> winningkeys(const std::vector<std::string>& keys,
                                  const std::vector<uint32_t>& order) {
  // In sorted order the keys that begin the current one come before it,
  // and each begins the one before it too: they are the chain on path,
  // each with the lowest index along the chain up to it.
  struct onpath {
    uint32_t idx, least;
  };
  std::vector<onpath> path;
  std::vector<uint32_t> won;
  for (uint32_t i : order) {
    while (!path.empty() && !startswith(keys[i], keys[path.back().idx])) path.pop_back();
    uint32_t least = path.empty() ? sorttrie::none : path.back().least;
    if (i < least) won.push_back(i);
    path.push_back({i, std::min(least, i)});
  }
  std::sort(won.begin(), won.end());
  return won;
}
