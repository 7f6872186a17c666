// A trie over a list of byte strings, built from their sorted order level
// by level: nodes in breadth-first order, the children of a node next to
// each other and sorted by byte, no hash table. The automata are built from
// it, and the look-ahead depth is read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mutarm/patlist.h"

struct setupcrew;

// Below a node that only one key goes through, with at least tailmin of
// its bytes still to come, the trie holds no nodes: the rest of the key is
// a tail, a chain of states that one byte each leads into, the last one
// the key's end. Long keys then cost their bytes, not a node each. A trie
// made with endsON lets a tail also hold the ends of keys that begin its
// key, the tail's states at their depths ending them (tailends), so that
// keys that share a long stretch by one beginning the other cost no node a
// byte either.
struct trietail {
  uint32_t node;  // the node the tail hangs from (it has no children)
  uint32_t key;   // the key's index, where its bytes are read
  uint32_t from;  // the depth of node: the tail is the key's bytes from there
  uint32_t idx;   // the key's index as its record tells it (key, unless renumbered)
  // The keys that end inside it: tailends[ends, ends + nends).
  uint32_t ends = 0, nends = 0;
};

// A key that ends inside a tail: its length, and its index as its record
// tells it.
struct tailend {
  uint32_t depth;
  uint32_t idx;
};

struct sorttrie {
  static constexpr uint32_t none = UINT32_MAX;
  // Node 0 is the root. The children of node v are first[v] .. first[v + 1]
  // - 1; first has one entry more than there are nodes.
  std::vector<uint32_t> first;
  std::vector<unsigned char> label;  // the byte on the edge into a node
  std::vector<uint32_t> minidx;      // lowest key index in a node's subtree, tails included
  std::vector<uint32_t> termidx;     // lowest key index ending at a node, or none
  std::vector<trietail> tails;       // by node
  std::vector<tailend> tailends;     // by tail, each tail's by depth, one key a depth
  size_t maxlen = 0;                 // longest key

  size_t size() const { return label.size(); }
};

// The indices of the non-empty keys in byte order (a key before its
// extensions), equal keys in index order; with a crew of several threads
// they share the sort (the order is the same).
std::vector<uint32_t> sortkeys(const patlist& keys, setupcrew* crew = nullptr);

// Builds the trie of the keys in order, sortkeys' answer; a key's index is
// its place in keys. Tails of tailmin (at least 1) bytes or more are kept
// as tails, with the ends of the keys that begin them where endsON.
void makesorttrie(sorttrie& t, const patlist& keys, const std::vector<uint32_t>& order,
                  size_t tailmin = SIZE_MAX, bool endsON = false);

// A key that can never win, and the lowest index of the earlier keys that
// begin it or equal it.
struct keyshadow {
  uint32_t idx, by;
};

// The keys that can never win: how many, and the first few by index (a
// list of a million lines may hold as many, and nobody reads them all).
struct lostkeys {
  static constexpr size_t kept = 5;
  uint64_t count = 0;
  std::vector<keyshadow> first;  // by index, at most kept
};

// The keys that can win somewhere: those that no key earlier in the list
// begins with (or equals), in index order; order is sortkeys' answer. The
// others are noted in lost when it is given.
std::vector<uint32_t> winningkeys(const patlist& keys, const std::vector<uint32_t>& order,
                                  lostkeys* lost = nullptr);

// The child of v along byte c, or none.
uint32_t sortchild(const sorttrie& t, uint32_t v, unsigned char c);
