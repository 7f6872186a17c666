// The vector kernel looks each nibble up in a 16-byte table with one byte
// shuffle, for a vector of positions at once, and ANDs the tables of the
// tested bytes; a window with no bit set costs a few instructions per load.
// It is written once over the vector width, and each width's entry point
// compiles the whole kernel, inlined, for its instructions.
// Windows too close to the end for full loads go through the plain kernel.
#include "simd/nibblescan.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NIBBLE_X86 1
#endif

namespace {

unsigned char bucketbits(const nibblemasks& m, const unsigned char* p) {
  unsigned char bits = 0xff;
  for (int j = 0; j < m.width; j++) bits &= m.lo[j][p[j] & 15] & m.hi[j][p[j] >> 4];
  return bits;
}

size_t findplain(const nibblemasks& m, const unsigned char* p, size_t n, size_t at,
                 unsigned char lanes[64], uint64_t& set) {
  if (n < size_t(m.width)) return n;
  const size_t last = n - size_t(m.width);  // the last position with room for the bytes
  for (size_t b = at; b <= last; b += 64) {
    set = 0;
    for (size_t k = 0; k < 64; k++) {
      lanes[k] = b + k <= last ? bucketbits(m, p + b + k) : 0;
      if (lanes[k]) set |= uint64_t(1) << k;
    }
    if (set) return b;
  }
  return n;
}

#ifdef NIBBLE_X86

// The kernel for the width of ops, in the compiler's portable vectors but
// for the byte shuffle and the mask of zero lanes.
template <class ops>
size_t findvector(const nibblemasks& m, const unsigned char* p, size_t n, size_t at,
                  unsigned char lanes[64], uint64_t& set) {
  using vec = typename ops::vec;
  constexpr size_t w = sizeof(vec), blocks = 64 / w;
  vec lo[3], hi[3], r[blocks];
  for (int j = 0; j < 3; j++) {
    ops::table(lo[j], m.lo[j]);
    ops::table(hi[j], m.hi[j]);
  }
  size_t b = at;
  // The loads for a window at b read up to b + 63 + width - 1.
  for (; b + 63 + size_t(m.width) <= n; b += 64) {
    uint64_t zero = 0;
    // Unrolled, so that the blocks stay in registers.
#pragma GCC unroll 4
    for (size_t k = 0; k < blocks; k++) {
      r[k] = ~vec{};
      for (int j = 0; j < m.width; j++) {
        vec v, l, h;
        memcpy(&v, p + b + k * w + size_t(j), w);
        ops::shuffle(l, lo[j], v & 15);
        ops::shuffle(h, hi[j], v >> 4);
        r[k] &= l & h;
      }
      zero |= uint64_t(ops::zerolanes(r[k])) << (k * w);
    }
    if (zero != ~uint64_t(0)) {
      memcpy(lanes, r, 64);
      set = ~zero;
      return b;
    }
  }
  return findplain(m, p, n, b, lanes, set);
}

// The operations of a width: r = t looked up at each lane's index (below
// 16), within each 16-byte half; the lanes of r that are 0. Vectors pass
// by reference, so that none crosses a call of the width-free code (where
// a wide one would need the wide registers' calling convention).
struct ssse3ops {
  typedef unsigned char vec __attribute__((vector_size(16)));
  static void table(vec& t, const unsigned char* bytes) { memcpy(&t, bytes, 16); }
  __attribute__((target("ssse3"))) static void shuffle(vec& r, const vec& t, const vec& i) {
    r = vec(_mm_shuffle_epi8(__m128i(t), __m128i(i)));
  }
  __attribute__((target("ssse3"))) static uint32_t zerolanes(const vec& r) {
    return uint32_t(_mm_movemask_epi8(__m128i(r == 0)));
  }
};

// Each table is in both halves, for the shuffle within them.
struct avx2ops {
  typedef unsigned char vec __attribute__((vector_size(32)));
  static void table(vec& t, const unsigned char* bytes) {
    memcpy(&t, bytes, 16);
    memcpy(reinterpret_cast<unsigned char*>(&t) + 16, bytes, 16);
  }
  __attribute__((target("avx2"))) static void shuffle(vec& r, const vec& t, const vec& i) {
    r = vec(_mm256_shuffle_epi8(__m256i(t), __m256i(i)));
  }
  __attribute__((target("avx2"))) static uint32_t zerolanes(const vec& r) {
    return uint32_t(_mm256_movemask_epi8(__m256i(r == 0)));
  }
};

__attribute__((target("ssse3"), flatten)) size_t findssse3(const nibblemasks& m,
                                                           const unsigned char* p, size_t n,
                                                           size_t at, unsigned char lanes[64],
                                                           uint64_t& set) {
  return findvector<ssse3ops>(m, p, n, at, lanes, set);
}

__attribute__((target("avx2"), flatten)) size_t findavx2(const nibblemasks& m,
                                                         const unsigned char* p, size_t n,
                                                         size_t at, unsigned char lanes[64],
                                                         uint64_t& set) {
  return findvector<avx2ops>(m, p, n, at, lanes, set);
}

#endif

}  // namespace

size_t nibblefind(const nibblemasks& m, const unsigned char* p, size_t n, size_t at,
                  unsigned char lanes[64], uint64_t& set, simdkernel k) {
  switch (k) {
#ifdef NIBBLE_X86
    case simdkernel::avx2:
      return findavx2(m, p, n, at, lanes, set);
    case simdkernel::ssse3:
      return findssse3(m, p, n, at, lanes, set);
#endif
    default:
      return findplain(m, p, n, at, lanes, set);
  }
}
