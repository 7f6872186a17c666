// A trie over the old patterns, for finding at a position the first pattern
// in file order that matches there, and how far the patterns reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pattrie {
  static constexpr uint32_t none = UINT32_MAX;
  // A node is the slot of the edge that leads to it, in one open-addressed
  // table, so a step down the trie reads one slot: the edge and the node's
  // own fields together.
  struct slot {
    uint64_t key = 0;         // (parent << 8 | byte) + 1; 0: an empty slot
    uint32_t minidx = none;   // lowest pattern index in the node's subtree
    uint32_t termidx = none;  // lowest index of a pattern ending at the node
  };
  std::vector<slot> slots;
  uint64_t mask = 0;
  uint32_t root = 0;        // the root's id: one past the last slot
  uint32_t rootchild[256];  // none: no pattern begins with the byte
  // Indexed by two first bytes c0 << 8 | c1: the node they lead to, and
  // whether a match may begin with them (a one-byte pattern c0 counts).
  std::vector<uint32_t> pairnode;
  std::vector<unsigned char> pairok;
  size_t maxlen = 0;  // longest pattern
  size_t count = 0;   // patterns in the trie
};

// Builds the trie of the non-empty patterns; index i is pats[i]'s line.
void buildtrie(pattrie& t, const std::vector<std::string>& pats);

// The lowest pattern index that matches at p (avail bytes there), or none.
uint32_t matchat(const pattrie& t, const unsigned char* p, size_t avail);

// How many bytes from p the patterns with index at most upto agree with:
// the depth of the deepest trie node on p's path that holds one of them.
size_t depthat(const pattrie& t, const unsigned char* p, size_t avail, uint32_t upto);

// False when no match can begin with the bytes c0 c1.
inline bool maybegin(const pattrie& t, unsigned char c0, unsigned char c1) {
  return t.pairok[unsigned(c0) << 8 | c1];
}
