// A filter over the first bytes of a few patterns, 64 positions at a time:
// the patterns are put in up to 8 buckets, and a position's bucket bits
// say which buckets may hold a pattern that begins there. The vector
// kernels need the processor's byte shuffle (SSSE3, or AVX2 for the wider
// one); the plain one runs anywhere and gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/kernel.h"

struct nibblemasks {
  int width = 1;  // leading bytes tested, 1 to 3
  // lo[j][v]: the buckets with a pattern whose byte j has low nibble v;
  // hi[j][v] likewise for the high nibble.
  unsigned char lo[3][16] = {};
  unsigned char hi[3][16] = {};
};

// From at on, the first window of 64 positions b .. b + 63 in which a
// position q with q + width <= n has bucket bits: the AND over j < width of
// lo[j] and hi[j] at the nibbles of p[q + j]. Writes the bits of the
// window's positions to lanes (0 for those past n - width), sets bit k of
// set when lanes[k] is not 0, and returns b; n when no position has any.
// k: a kernel pickkernel gave.
size_t nibblefind(const nibblemasks& m, const unsigned char* p, size_t n, size_t at,
                  unsigned char lanes[64], uint64_t& set, simdkernel k);
