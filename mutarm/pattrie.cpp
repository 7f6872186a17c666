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

size_t sharedprefix(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size()), k = 0;
  while (k < n && a[k] == b[k]) k++;
  return k;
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
  // Patterns in byte order share their prefixes with their neighbours, so
  // each one only adds the nodes after the prefix it shares with the one
  // before: the trie is built without a single lookup, in depth-first order
  // (a chain of single children lies together in memory).
  std::vector<uint32_t> order;
  for (size_t i = 0; i < pats.size(); i++)
    if (!pats[i].empty()) order.push_back(uint32_t(i));
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return pats[a] < pats[b]; });
  size_t nodes = 1;
  for (size_t k = 0; k < order.size(); k++)
    nodes += pats[order[k]].size() - (k ? sharedprefix(pats[order[k - 1]], pats[order[k]]) : 0);
  size_t cap = 16;
  while (cap < 2 * nodes) cap <<= 1;
  t.edges.assign(cap, pattrie::edge{});
  t.edgemask = cap - 1;
  t.nodes.assign(1, pattrie::node{});
  t.nodes.reserve(nodes);
  std::fill(std::begin(t.rootchild), std::end(t.rootchild), pattrie::none);
  t.pairnode.assign(65536, pattrie::none);
  t.pairok.assign(65536, 0);
  t.count = order.size();
  std::vector<uint32_t> path(1, 0);  // path[d]: the node at depth d of the last pattern
  const std::string* prev = nullptr;
  for (uint32_t idx : order) {
    const std::string& p = pats[idx];
    t.maxlen = std::max(t.maxlen, p.size());
    size_t shared = prev ? sharedprefix(*prev, p) : 0;
    path.resize(shared + 1);
    for (size_t d = shared; d < p.size(); d++) {
      uint32_t node = uint32_t(t.nodes.size());
      t.nodes.push_back(pattrie::node{});
      addedge(t, path[d], static_cast<unsigned char>(p[d]), node);
      path.push_back(node);
    }
    for (size_t d = 1; d <= p.size(); d++)
      t.nodes[path[d]].minidx = std::min(t.nodes[path[d]].minidx, idx);
    t.nodes[path[p.size()]].termidx = std::min(t.nodes[path[p.size()]].termidx, idx);
    unsigned c0 = static_cast<unsigned char>(p[0]);
    if (p.size() == 1) {
      memset(&t.pairok[c0 << 8], 1, 256);
    } else {
      unsigned key = c0 << 8 | static_cast<unsigned char>(p[1]);
      t.pairok[key] = 1;
      t.pairnode[key] = path[2];
    }
    prev = &p;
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
