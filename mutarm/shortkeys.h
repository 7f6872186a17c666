// The records of a backward chunk worked out forwards, for a list of short
// keys whose first bytes are few: a vector scan (simd/nibblescan.h)
// finds the positions whose byte begins a key, and each is looked up in a
// hash of the keys by their bytes. Text in which most bytes begin no key,
// such as mostly-ASCII text against a list of characters outside ASCII,
// then costs a scan and a lookup per candidate instead of an automaton step
// per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mutarm/patlist.h"
#include "simd/nibblescan.h"

struct shortslot {
  uint64_t key;  // the key's bytes as a little-endian load gives them, zeros past its end
  uint32_t rec;  // key index + 1; 0: an empty slot
};

// The keys of one length, by open addressing: a hash's top bits pick the
// first slot to look at.
struct shorttable {
  std::vector<shortslot> slots;  // a power of two in size
  int shift = 64;
};

struct shortkeys {
  static constexpr size_t longest = 8;  // a key fits in one 64-bit load
  nibblemasks masks;
  simdkernel kernel = simdkernel::plain;
  // Bit L - 1 of lens[b]: a key of length L begins with byte b.
  unsigned char lens[256] = {};
  // A table per length: the few keys of a common length (the two-byte
  // characters of a script) stay in the nearest cache whatever the rest.
  shorttable bylen[longest];
};

// Builds the lookup for the keys pats[i], i in which (the winners: none
// begins with another listed before it), all of them non-empty and at most
// longest bytes long; kernel is one pickkernel gave.
void buildshort(shortkeys& s, const patlist& pats, const std::vector<uint32_t>& which,
                simdkernel kernel);

// What backfill writes, found forwards, into records w that are all 0: for
// each q in [lo, lo + keep) where a key begins, the longest key that begins
// at q and ends at or before hi, key index + 1, to w[q - lo]. The offsets
// q - lo of the positions looked at go to at, and only their records may
// change. Returns false, having written no record, when more than most
// positions begin a key: an automaton is then cheaper.
bool shortfill(const shortkeys& s, const unsigned char* p, size_t lo, size_t hi, size_t keep,
               size_t most, uint32_t* w, std::vector<uint32_t>& at);
