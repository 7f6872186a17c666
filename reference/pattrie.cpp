// The trie keeps, at every node, the lowest pattern index below it. A walk
// that has found a match of index i stops where no lower index remains
// below, so finding the first pattern in file order costs the length of the
// path to the deciding node, not a try of every pattern. The first step
// comes from a dense table, and so does the second after a one-byte root
// edge; deeper ones from the slot table, where each step is one probe of
// one cache line.
//
// Edges are whole chains (the trie is path-compressed): a node exists only
// where a pattern ends or two patterns part, so a list holds fewer than two
// nodes per pattern whatever the patterns' lengths, and a walk along a
// chain compares bytes in place instead of probing the table at each one.
#include "reference/pattrie.h"

#include <algorithm>

namespace {

uint64_t slothash(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 20; }

uint64_t edgekey(uint32_t parent, unsigned char c) { return (uint64_t(parent) << 8 | c) + 1; }

size_t edgelen(const pattrie::slot& n) { return size_t(n.key >> pattrie::keybits); }

// The edge's bytes, indexed by depth from the root.
const unsigned char* edgebytes(const pattrie& t, const pattrie::slot& n) {
  return reinterpret_cast<const unsigned char*>((*t.pats)[n.minidx].data());
}

uint32_t child(const pattrie& t, uint32_t parent, unsigned char c) {
  if (parent == t.root) return t.rootchild[c];
  uint64_t key = edgekey(parent, c);
  for (uint64_t i = slothash(key) & t.mask;; i = (i + 1) & t.mask) {
    uint64_t k = t.slots[i].key & pattrie::keymask;
    if (k == key) return uint32_t(i);
    if (k == 0) return pattrie::none;
  }
}

uint32_t addnode(pattrie& t, uint32_t parent, unsigned char c, uint64_t len, uint32_t minidx,
                 uint32_t termidx) {
  uint64_t key = edgekey(parent, c);
  uint64_t i = slothash(key) & t.mask;
  while (t.slots[i].key != 0) i = (i + 1) & t.mask;
  t.slots[i] = {key | len << pattrie::keybits, minidx, termidx};
  if (parent == t.root) {
    t.rootchild[c] = uint32_t(i);
  } else {
    uint64_t up = (t.slots[parent].key & pattrie::keymask) - 1;
    if (up >> 8 == t.root && edgelen(t.slots[parent]) == 1)
      t.pairnode[(up & 255) << 8 | c] = uint32_t(i);
  }
  return uint32_t(i);
}

size_t sharedprefix(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size()), k = 0;
  while (k < n && a[k] == b[k]) k++;
  return k;
}

// A node while the trie is worked out, before it goes into the table.
struct draftnode {
  uint64_t depth;
  uint32_t parent;
  uint32_t minidx;
  uint32_t termidx;
};

// The nodes of the trie of pats[order[...]], order sorting them: node 0 is
// the root, and a node exists where a pattern ends or two patterns part.
// In sorted order a pattern shares its longest prefix with the one before,
// so only the path of the last pattern is open: the nodes below the shared
// prefix are complete and hand their lowest index up, and a new pattern
// that leaves the path inside an edge splits it with a node there.
std::vector<draftnode> draftnodes(const std::vector<std::string>& pats,
                                  const std::vector<uint32_t>& order) {
  std::vector<draftnode> nodes(1, {0, pattrie::none, pattrie::none, pattrie::none});
  std::vector<uint32_t> path(1, 0);
  auto closeto = [&](uint64_t depth) {
    while (nodes[path.back()].depth > depth) {
      uint32_t done = path.back();
      path.pop_back();
      if (nodes[path.back()].depth < depth) {
        nodes.push_back({depth, path.back(), nodes[done].minidx, pattrie::none});
        nodes[done].parent = uint32_t(nodes.size() - 1);
        path.push_back(nodes[done].parent);
      } else {
        nodes[path.back()].minidx = std::min(nodes[path.back()].minidx, nodes[done].minidx);
      }
    }
  };
  const std::string* prev = nullptr;
  for (uint32_t idx : order) {
    const std::string& p = pats[idx];
    closeto(prev ? sharedprefix(*prev, p) : 0);
    if (nodes[path.back()].depth < p.size()) {
      nodes.push_back({p.size(), path.back(), idx, idx});
      path.push_back(uint32_t(nodes.size() - 1));
    } else {  // the same pattern as the one before
      draftnode& n = nodes[path.back()];
      n.termidx = std::min(n.termidx, idx);
      n.minidx = std::min(n.minidx, idx);
    }
    prev = &p;
  }
  closeto(0);
  return nodes;
}

}  // namespace

void buildtrie(pattrie& t, const std::vector<std::string>& pats) {
  t.pats = &pats;
  std::vector<uint32_t> order;
  for (size_t i = 0; i < pats.size(); i++)
    if (!pats[i].empty()) order.push_back(uint32_t(i));
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return pats[a] < pats[b]; });
  std::fill(std::begin(t.rootchild), std::end(t.rootchild), pattrie::none);
  t.pairnode.assign(65536, pattrie::none);
  for (uint32_t idx : order) t.maxlen = std::max(t.maxlen, pats[idx].size());

  std::vector<draftnode> nodes = draftnodes(pats, order);
  order = std::vector<uint32_t>();
  // An edge longer than the slot can say is cut into pieces of maxedge.
  size_t count = 0;
  for (size_t v = 1; v < nodes.size(); v++)
    count += 1 + (nodes[v].depth - nodes[nodes[v].parent].depth - 1) / pattrie::maxedge;
  size_t cap = 16;
  while (cap < 2 * count) cap <<= 1;
  t.slots.assign(cap, pattrie::slot{});
  t.mask = cap - 1;
  t.root = uint32_t(cap);

  // A node's key names its parent's slot, so parents go in first: the
  // nodes that split an edge were drafted after the nodes below them.
  std::vector<uint32_t> slotof(nodes.size(), pattrie::none);
  slotof[0] = t.root;
  std::vector<uint32_t> pending;
  for (uint32_t v = 1; v < nodes.size(); v++) {
    for (uint32_t u = v; slotof[u] == pattrie::none; u = nodes[u].parent) pending.push_back(u);
    for (; !pending.empty(); pending.pop_back()) {
      const draftnode& n = nodes[pending.back()];
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pats[n.minidx].data());
      uint32_t at = slotof[n.parent];
      uint64_t d = nodes[n.parent].depth;
      for (; n.depth - d > pattrie::maxedge; d += pattrie::maxedge)
        at = addnode(t, at, bytes[d], pattrie::maxedge, n.minidx, pattrie::none);
      slotof[pending.back()] = addnode(t, at, bytes[d], n.depth - d, n.minidx, n.termidx);
    }
  }
}

uint32_t matchat(const pattrie& t, const unsigned char* p, size_t avail) {
  uint32_t best = pattrie::none;
  uint32_t at = t.rootchild[p[0]];
  size_t d = 0;  // depth of at's parent
  while (at != pattrie::none) {
    const pattrie::slot& n = t.slots[at];
    size_t e = d + edgelen(n);
    // No pattern ends inside an edge, so one cut short by avail decides.
    if (e > avail) break;
    if (e > d + 1) {
      const unsigned char* bytes = edgebytes(t, n);
      size_t k = d + 1;
      while (k < e && p[k] == bytes[k]) k++;
      if (k < e) break;
    }
    best = std::min(best, n.termidx);
    if (n.minidx >= best || e == avail) break;
    at = e == 1 ? t.pairnode[p[0] << 8 | p[1]] : child(t, at, p[e]);
    d = e;
  }
  return best;
}

size_t depthat(const pattrie& t, const unsigned char* p, size_t avail, uint32_t upto) {
  uint32_t at = t.root;
  size_t d = 0;
  while (d < avail) {
    at = child(t, at, p[d]);
    if (at == pattrie::none || t.slots[at].minidx > upto) break;
    const pattrie::slot& n = t.slots[at];
    size_t e = d + edgelen(n);
    const unsigned char* bytes = edgebytes(t, n);
    size_t k = d + 1;
    while (k < e && k < avail && p[k] == bytes[k]) k++;
    if (k < e) return k;
    d = e;
  }
  return d;
}
