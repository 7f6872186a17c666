// The automaton of a sorttrie over reversed keys, in two forms: a dense
// table with a row per state, or compact nodes with full rows only for the
// states nearest the root. It follows every thread and is run backwards to
// tell at each position which key is the longest that begins there
// (mutarm/backwalk.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mutarm/faillinks.h"
#include "mutarm/sorttrie.h"

// The whole table: a step is one load. Ids are premultiplied (a state's id
// is its index times stride), so a step needs no multiplication.
struct densefa {
  uint32_t stride = 0;   // classes + 1: the last cell of a row holds its record
  uint32_t start = 0;    // the root's id
  uint32_t special = 0;  // ids below it: the dead state (0) and the match states
  std::vector<uint32_t> table;
  // Or, for a backward automaton whose table would outgrow the processor's
  // nearest caches, the narrow form in their place: a state is its index,
  // 16 bits, a row holds classes entries, the records stand apart. Half the
  // size is worth the multiplication a step then needs.
  std::vector<uint16_t> narrow;
  std::vector<uint32_t> narrowrec;  // by state index
};

// Some states have full rows: the dead state, the root and the states
// nearest it, breadth first, while half of rowbudget lasts, then states
// with more than two children while the rest lasts; a step there is a row
// lookup. Any other state compares the byte with its children's and
// otherwise follows its failure link. Below the first rows the states are
// laid out depth first, each state's children together: the bytes of a
// pattern's tail, where most states have one child, sit next to each
// other, four states to a cache line.
struct compactnode {
  static constexpr uint16_t rowcount = 0xffff;  // count of a state with a row
  uint32_t first;  // the first child (children first .. first + count - 1), or the row
  uint32_t fail;   // the state that stands for the longest proper suffix still worth following
  uint32_t rec;    // key index + 1 of the match the state reports, 0 for none
  uint16_t count;
  unsigned char lab[2];  // the bytes into the first two children; the rest are in label
};

// A tail of the trie (mutarm/sorttrie.h) is a chain of states with a
// child each but the last, which ends the tail's key: each costs its byte
// and its failure link. Tail states are numbered from tailbase on, a
// tail's together, below 2^30 (the link's top bits are flags); the node a
// tail hangs from has it as its one child.
struct compactfa {
  static constexpr uint32_t specialbit = 0x80000000u;  // on a row entry: dead or match target
  static constexpr uint32_t root = 1;
  // On a tail's failure link: the state reports a record; it is the tail's last.
  static constexpr uint32_t tailrecbit = 0x80000000u;
  static constexpr uint32_t taillastbit = 0x40000000u;
  static constexpr uint32_t taillinkmask = ~(tailrecbit | taillastbit);
  std::vector<compactnode> nodes;    // 0 is the dead state, 1 the root
  std::vector<unsigned char> label;  // the byte on the edge into a state
  std::vector<uint32_t> rows;        // rows of classes entries
  uint32_t tailbase = UINT32_MAX;
  std::vector<unsigned char> tailbyte;  // by tail state less tailbase: the byte into it
  std::vector<uint32_t> tailfail;       // by tail state: its failure link, and the bits above
  // The records of the flagged tail states, in runs by tail state less
  // tailbase (mutarm/faillinks.h).
  std::vector<tailrun> tailrec;
};

struct automaton {
  bool dense = false;
  uint32_t classes = 0;  // bytes used by the keys get a class each; the rest share class 0
  unsigned char cls[256] = {};
  uint32_t maxdepth = 0;  // the deepest state: the longest key
  densefa d;
  compactfa c;
};

// Builds the automaton of t. Dense when its table fits in densebudget
// bytes; compact otherwise, with full rows for as many states as rowbudget
// bytes hold (the dead state and the root always). A dense table over
// widebudget bytes takes the narrow form where its states can be numbered
// in 16 bits.
// The tails' bytes are read from keys, the list the trie was made of.
void buildauto(automaton& a, const sorttrie& t, const patlist& keys, size_t densebudget,
               size_t rowbudget, size_t widebudget = SIZE_MAX);

// Runs the automaton backwards over p[lo, hi), from the root at
// hi; for each q in [lo, lo + keep) writes to w[q - lo] the record of the
// state reached after reading p[q]: the longest key that begins at q and
// ends before hi, key index + 1, or 0.
void backfill(const automaton& a, const unsigned char* p, size_t lo, size_t hi, size_t keep,
              uint32_t* w);
