// The trie keeps, at every node, the lowest pattern index below it. A walk
// that has found a match of index i stops where no lower index remains
// below, so finding the first pattern in file order costs the length of the
// path to the deciding node, not a try of every pattern. The first two
// steps come from dense tables; deeper ones from the slot table, where each
// step is one probe of one cache line.
#include "mutarm/pattrie.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t slothash(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 20; }

uint64_t edgekey(uint32_t parent, unsigned char c) { return (uint64_t(parent) << 8 | c) + 1; }

uint32_t child(const pattrie& t, uint32_t parent, unsigned char c) {
  if (parent == t.root) return t.rootchild[c];
  uint64_t key = edgekey(parent, c);
  for (uint64_t i = slothash(key) & t.mask;; i = (i + 1) & t.mask) {
    if (t.slots[i].key == key) return uint32_t(i);
    if (t.slots[i].key == 0) return pattrie::none;
  }
}

uint32_t addnode(pattrie& t, uint32_t parent, unsigned char c) {
  uint64_t key = edgekey(parent, c);
  uint64_t i = slothash(key) & t.mask;
  while (t.slots[i].key != 0) i = (i + 1) & t.mask;
  t.slots[i].key = key;
  if (parent == t.root) t.rootchild[c] = uint32_t(i);
  return uint32_t(i);
}

size_t sharedprefix(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size()), k = 0;
  while (k < n && a[k] == b[k]) k++;
  return k;
}

}  // namespace

void buildtrie(pattrie& t, const std::vector<std::string>& pats) {
  // Patterns in byte order share their prefixes with their neighbours, so
  // each one only adds the nodes after the prefix it shares with the one
  // before, and the number of nodes is known before the table is made.
  std::vector<uint32_t> order;
  for (size_t i = 0; i < pats.size(); i++)
    if (!pats[i].empty()) order.push_back(uint32_t(i));
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return pats[a] < pats[b]; });
  size_t nodes = 0;
  for (size_t k = 0; k < order.size(); k++)
    nodes += pats[order[k]].size() - (k ? sharedprefix(pats[order[k - 1]], pats[order[k]]) : 0);
  size_t cap = 16;
  while (cap < 2 * nodes) cap <<= 1;
  t.slots.assign(cap, pattrie::slot{});
  t.mask = cap - 1;
  t.root = uint32_t(cap);
  std::fill(std::begin(t.rootchild), std::end(t.rootchild), pattrie::none);
  t.pairnode.assign(65536, pattrie::none);
  t.pairok.assign(65536, 0);
  t.pairshort.assign(65536, 0);
  t.tribits.assign((1u << 20) / 64, 0);
  std::vector<uint32_t> path(1, t.root);  // path[d]: the node at depth d of the last pattern
  const std::string* prev = nullptr;
  for (uint32_t idx : order) {
    const std::string& p = pats[idx];
    t.maxlen = std::max(t.maxlen, p.size());
    path.resize((prev ? sharedprefix(*prev, p) : 0) + 1);
    for (size_t d = path.size() - 1; d < p.size(); d++)
      path.push_back(addnode(t, path[d], static_cast<unsigned char>(p[d])));
    for (size_t d = 1; d <= p.size(); d++)
      t.slots[path[d]].minidx = std::min(t.slots[path[d]].minidx, idx);
    t.slots[path[p.size()]].termidx = std::min(t.slots[path[p.size()]].termidx, idx);
    unsigned c0 = static_cast<unsigned char>(p[0]);
    if (p.size() == 1) {
      memset(&t.pairok[c0 << 8], 1, 256);
      memset(&t.pairshort[c0 << 8], 1, 256);
    } else {
      unsigned key = c0 << 8 | static_cast<unsigned char>(p[1]);
      t.pairok[key] = 1;
      t.pairnode[key] = path[2];
      if (p.size() == 2) {
        t.pairshort[key] = 1;
      } else {
        uint32_t h = trihash(reinterpret_cast<const unsigned char*>(p.data()));
        t.tribits[h >> 6] |= uint64_t(1) << (h & 63);
      }
    }
    prev = &p;
  }
}

uint32_t matchat(const pattrie& t, const unsigned char* p, size_t avail) {
  uint32_t best = pattrie::none;
  uint32_t at = t.root;
  for (size_t d = 0; d < avail; d++) {
    at = d == 0 ? t.rootchild[p[0]] : d == 1 ? t.pairnode[p[0] << 8 | p[1]] : child(t, at, p[d]);
    if (at == pattrie::none) break;
    const pattrie::slot& n = t.slots[at];
    best = std::min(best, n.termidx);
    if (n.minidx >= best) break;
  }
  return best;
}

size_t depthat(const pattrie& t, const unsigned char* p, size_t avail, uint32_t upto) {
  uint32_t at = t.root;
  size_t d = 0;
  for (; d < avail; d++) {
    at = child(t, at, p[d]);
    if (at == pattrie::none || t.slots[at].minidx > upto) break;
  }
  return d;
}
