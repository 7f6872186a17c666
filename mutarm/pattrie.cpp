// The trie keeps, at every node, the lowest pattern index below it. A walk
// that has found a match of index i stops where no lower index remains
// below, so finding the first pattern in file order costs the length of the
// path to the deciding node, not a try of every pattern. Edges live in one
// open-addressed table, so the trie for a long pattern list stays compact.
#include "mutarm/pattrie.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t edgehash(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 20; }

uint32_t child(const pattrie& t, uint32_t parent, unsigned char c) {
  if (parent == 0) return t.rootchild[c];
  uint64_t key = (uint64_t(parent) << 8 | c) + 1;
  for (uint64_t slot = edgehash(key) & t.edgemask;; slot = (slot + 1) & t.edgemask) {
    const pattrie::edge& e = t.edges[slot];
    if (e.key == key) return e.child;
    if (e.key == 0) return pattrie::none;
  }
}

void addedge(pattrie& t, uint32_t parent, unsigned char c, uint32_t to) {
  if (parent == 0) {
    t.rootchild[c] = to;
    return;
  }
  uint64_t key = (uint64_t(parent) << 8 | c) + 1;
  uint64_t slot = edgehash(key) & t.edgemask;
  while (t.edges[slot].key != 0) slot = (slot + 1) & t.edgemask;
  t.edges[slot] = {key, to};
}

}  // namespace

void buildtrie(pattrie& t, const std::vector<std::string>& pats) {
  size_t bytes = 0;
  for (const std::string& p : pats) bytes += p.size();
  size_t cap = 16;
  while (cap < 2 * bytes) cap <<= 1;
  t.edges.assign(cap, pattrie::edge{});
  t.edgemask = cap - 1;
  t.nodes.assign(1, pattrie::node{});
  std::fill(std::begin(t.rootchild), std::end(t.rootchild), pattrie::none);
  t.pairnode.assign(65536, pattrie::none);
  t.pairok.assign(65536, 0);
  for (size_t i = 0; i < pats.size(); i++) {
    const std::string& p = pats[i];
    if (p.empty()) continue;
    t.count++;
    t.maxlen = std::max(t.maxlen, p.size());
    uint32_t idx = uint32_t(i);
    uint32_t at = 0;
    for (unsigned char c : p) {
      uint32_t next = child(t, at, c);
      if (next == pattrie::none) {
        next = uint32_t(t.nodes.size());
        t.nodes.push_back(pattrie::node{});
        addedge(t, at, c, next);
      }
      at = next;
      t.nodes[at].minidx = std::min(t.nodes[at].minidx, idx);
    }
    t.nodes[at].termidx = std::min(t.nodes[at].termidx, idx);
    unsigned c0 = static_cast<unsigned char>(p[0]);
    if (p.size() == 1) {
      memset(&t.pairok[c0 << 8], 1, 256);
    } else {
      unsigned key = c0 << 8 | static_cast<unsigned char>(p[1]);
      t.pairok[key] = 1;
      t.pairnode[key] = child(t, t.rootchild[c0], static_cast<unsigned char>(p[1]));
    }
  }
}

uint32_t matchat(const pattrie& t, const unsigned char* p, size_t avail) {
  uint32_t best = pattrie::none;
  uint32_t at = 0;
  for (size_t d = 0; d < avail; d++) {
    // The first two steps come from the dense tables.
    at = d == 0 ? t.rootchild[p[0]] : d == 1 ? t.pairnode[p[0] << 8 | p[1]] : child(t, at, p[d]);
    if (at == pattrie::none) break;
    const pattrie::node& n = t.nodes[at];
    best = std::min(best, n.termidx);
    if (n.minidx >= best) break;
  }
  return best;
}

size_t depthat(const pattrie& t, const unsigned char* p, size_t avail, uint32_t upto) {
  uint32_t at = 0;
  size_t d = 0;
  for (; d < avail; d++) {
    at = child(t, at, p[d]);
    if (at == pattrie::none || t.nodes[at].minidx > upto) break;
  }
  return d;
}
