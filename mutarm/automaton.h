// The automaton of a sorttrie over reversed keys, in two forms: a dense
// table with a row per state, or a compact double array of states. It
// follows every thread and is run backwards to tell at each position which
// key is the longest that begins there (mutarm/backwalk.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mutarm/faillinks.h"
#include "mutarm/sorttrie.h"
#include "simd/arraywalk.h"
#include "simd/kernel.h"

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

// The compact form is a double array of states (simd/arraywalk.h): the
// child of a state along a byte of class c is the state at its base + c,
// when that state's check is c. Bases are distinct among the states with
// children, so a check names the one parent that can reach it; the states
// without children share the base of a stretch of free slots at the end.
// A step is then one load, of the state it leads to. On the first state of
// a tail (below), base is tailbit | the tail's second.
//
// The root is state 0, its children from 1 on, at base 1: every class
// has a state there, the root's children and, for the classes it has no
// child along, states that are the root again (its base, no record). So
// a step from the root never fails, and one from another state follows
// failure links until it finds a child or reaches the root.
//
// A tail of the trie (mutarm/sorttrie.h) is a chain of states with a
// child each but the last, which ends the tail's key: each costs its byte
// and its failure link. A tail's first state is a state of the array, the
// one child of the node the tail hangs from; the others are numbered from
// tailbase + 1 on (tailbase + g, g its place among all tail states), a
// tail's together, below 2^30 (the link's top bits are flags).
struct compactfa {
  static constexpr uint32_t root = 0, rootbase = 1;
  static constexpr uint32_t tailbit = 0x80000000u;  // on a base: the node hangs a tail
  // On a tail's failure link: the state reports a record; it is the tail's last.
  static constexpr uint32_t tailrecbit = 0x80000000u;
  static constexpr uint32_t taillastbit = 0x40000000u;
  static constexpr uint32_t taillinkmask = ~(tailrecbit | taillastbit);
  std::vector<arraystate> states;  // with room past the last base for every class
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
  simdkernel kernel = simdkernel::plain;  // the compact form's walks'
  densefa d;
  compactfa c;
};

// Builds the automaton of t. Dense when its table fits in densebudget
// bytes; compact otherwise, walked on kernel (one pickkernel gave). A dense
// table over widebudget bytes takes the narrow form where its states can
// be numbered in 16 bits. The tails' bytes are read from keys, the list
// the trie was made of. A crew of several threads shares the failure
// links (the automaton is the same).
void buildauto(automaton& a, const sorttrie& t, const patlist& keys, size_t densebudget,
               size_t widebudget = SIZE_MAX, simdkernel kernel = simdkernel::plain,
               setupcrew* crew = nullptr);

// Runs the automaton backwards over p[lo, hi), from the root at
// hi; for each q in [lo, lo + keep) writes to w[q - lo] the record of the
// state reached after reading p[q]: the longest key that begins at q and
// ends before hi, key index + 1, or 0. w[keep] is scratch, and so is
// scratch, which the compact form's walks grow to hi - lo bytes.
void backfill(const automaton& a, const unsigned char* p, size_t lo, size_t hi, size_t keep,
              uint32_t* w, std::vector<unsigned char>& scratch);
