// A trie over the old patterns walked position by position: the first
// pattern in file order that matches there, and how far the patterns reach.
// A second, independent account of what the search of mutarm/multisearch
// works out, for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pattrie {
  static constexpr uint32_t none = UINT32_MAX;
  // A node is the slot of the edge that leads to it, in one open-addressed
  // table, so a step down the trie reads one slot: the edge and the node's
  // own fields together. An edge spans a whole chain of bytes where no
  // pattern ends or branches off; the bytes after its first are those of
  // pattern minidx at the same depth.
  static constexpr int keybits = 41;
  static constexpr uint64_t keymask = (uint64_t(1) << keybits) - 1;
  static constexpr uint64_t maxedge = (uint64_t(1) << (64 - keybits)) - 1;
  struct slot {
    // Below keybits: (parent << 8 | first byte) + 1, 0 in an empty slot;
    // above: the edge's length in bytes, 1 to maxedge.
    uint64_t key = 0;
    uint32_t minidx = none;   // lowest pattern index in the node's subtree
    uint32_t termidx = none;  // lowest index of a pattern ending at the node
  };
  std::vector<slot> slots;
  uint64_t mask = 0;
  uint32_t root = 0;        // the root's id: one past the last slot
  uint32_t rootchild[256];  // none: no pattern begins with the byte
  // Indexed by two first bytes c0 << 8 | c1: the child by c1 of a root
  // edge c0 that is one byte long.
  std::vector<uint32_t> pairnode;
  size_t maxlen = 0;  // longest pattern
  // What the edges' bytes are read from.
  const std::vector<std::string>* pats = nullptr;
};

// Builds the trie of the non-empty patterns; index i is pats[i]'s line. The
// trie reads pats while it is used, so they must outlive it unchanged.
void buildtrie(pattrie& t, const std::vector<std::string>& pats);

// The lowest pattern index that matches at p (avail bytes there), or none.
uint32_t matchat(const pattrie& t, const unsigned char* p, size_t avail);

// How many bytes from p the patterns with index at most upto agree with:
// the depth of the deepest trie node on p's path that holds one of them.
size_t depthat(const pattrie& t, const unsigned char* p, size_t avail, uint32_t upto);
