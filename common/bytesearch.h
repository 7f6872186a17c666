// Finding a byte string in a buffer, fast and in linear time.
#pragma once

#include <cstddef>

// The first occurrence of pat[0, patlen) in hay[0, n), or null. patlen > 0.
const unsigned char* findbytes(const unsigned char* hay, size_t n, const unsigned char* pat,
                               size_t patlen);

// A set of byte values, for counting the bytes of a buffer that belong to it.
struct byteset {
  bool in[256] = {};
  int count = 0;                  // members
  unsigned char few[8][16] = {};  // while there are at most 8: each member 16 times
};

void addbyte(byteset& set, unsigned char c);

// How many of p[0, n) are in set; vector compares when the set is small.
size_t countin(const unsigned char* p, size_t n, const byteset& set);
