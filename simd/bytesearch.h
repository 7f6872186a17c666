// Finding a byte string in a buffer, fast and in linear time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/kernel.h"

// A pattern prepared once for many searches: the kernel that runs it, the
// bytes that the filter tests, chosen for rarity (two, or three where AVX2
// runs it), and a padded copy for short compares. The kernels are the
// 16-byte one, written in the compiler's portable vectors and so also the
// plain level's, and the AVX2 one.
struct bytefinder {
  simdkernel kernel = simdkernel::plain;
  const unsigned char* pat = nullptr;
  size_t patlen = 0;
  size_t rare1 = 0, rare2 = 0;      // offsets of the filtered bytes
  size_t rare3 = 0;                 // a third where AVX2 runs the filter, another offset
  unsigned char head[32] = {};      // the first 32 bytes of pat, zero padded
  unsigned char headmask[16] = {};  // 0xFF over the bytes of pat in head[0, 16)
  uint32_t headbits = 0;            // bit k set over the bytes of pat in head
};

// Prepares pat[0, patlen), patlen > 0, to run on k, a kernel pickkernel
// gave; pat must outlive the finder.
void prepfinder(bytefinder& f, const unsigned char* pat, size_t patlen,
                simdkernel k = pickkernel());

// The first occurrence of the finder's pattern in hay[0, n), or null.
const unsigned char* findbytes(const bytefinder& f, const unsigned char* hay, size_t n);

// How many of p[0, n) equal c, on k (a kernel pickkernel gave; as the
// finder's).
size_t countbyte(const unsigned char* p, size_t n, unsigned char c, simdkernel k);

// A set of byte values, for counting the bytes of a buffer that belong to it.
struct byteset {
  bool in[256] = {};
  int count = 0;                  // members
  unsigned char few[8][16] = {};  // while there are at most 8: each member 16 times
};

void addbyte(byteset& set, unsigned char c);

// How many of p[0, n) are in set; vector compares when the set is small.
size_t countin(const unsigned char* p, size_t n, const byteset& set);
