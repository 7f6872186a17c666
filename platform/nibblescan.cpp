// The vector kernel looks each nibble up in a 16-byte table with one byte
// shuffle, for 16 positions at once (32 with AVX2), and ANDs the tables of
// the tested bytes; a window with no bit set costs a few instructions per
// load.
// Windows too close to the end for full loads go through the plain kernel.
#include "platform/nibblescan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Each vector kernel carries its own target attribute, so the rest of the file needs no such
// instructions and pickkernel can choose at run time.
#define NIBBLE_X86 1
#endif

namespace {

// A bit survives only when both tables of every tested byte hold it. For byte 0x4A the entries are
// lo[j][10] and hi[j][4]; if they are 0x05 and 0x06, bit 2 alone remains.
unsigned char bucketbits(const nibblemasks& m, const unsigned char* p) {
  unsigned char bits = 0xff;
  for (int j = 0; j < m.width; j++) bits &= m.lo[j][p[j] & 15] & m.hi[j][p[j] >> 4];
  return bits;
}

// Tests windows of 64 positions from at on and returns the start of the first with a hit: lanes
// then holds the bits of each position, and bit k of set marks a nonzero lanes[k]. A result of n
// means no hit, and set and lanes then carry no answer.
size_t findplain(const nibblemasks& m, const unsigned char* p, size_t n, size_t at,
                 unsigned char lanes[64], uint64_t& set) {
  // Keeps the unsigned subtraction below from wrapping.
  if (n < size_t(m.width)) return n;
  const size_t last = n - size_t(m.width);  // the last position with room for the bytes
  for (size_t b = at; b <= last; b += 64) {
    set = 0;
    for (size_t k = 0; k < 64; k++) {
      // Positions past last get 0 without being read. With n 100 and width 3, last is 97, so a
      // window at 64 tests lanes 0 to 33 and zeroes the other 30.
      lanes[k] = b + k <= last ? bucketbits(m, p + b + k) : 0;
      if (lanes[k]) set |= uint64_t(1) << k;
    }
    if (set) return b;
  }
  return n;
}

#ifdef NIBBLE_X86

// All three table pairs are loaded whatever the width, but blockbits uses only the first width of
// them.
struct ssse3masks {
  __m128i lo[3], hi[3];
};

// Loading at p + j puts byte j of 16 neighbouring positions in the same lanes, so the ANDs combine
// per position as in bucketbits.
__attribute__((target("ssse3"))) inline __m128i blockbits(const ssse3masks& t, int width,
                                                          const unsigned char* p) {
  const __m128i low = _mm_set1_epi8(0x0f);
  __m128i r = _mm_set1_epi8(-1);
  for (int j = 0; j < width; j++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    __m128i l = _mm_shuffle_epi8(t.lo[j], _mm_and_si128(v, low));
    // The shift works on 16-bit units and drags in bits of the neighbouring byte; the mask removes
    // them. It also clears the top bit of each index, which would make the shuffle give 0.
    __m128i h = _mm_shuffle_epi8(t.hi[j], _mm_and_si128(_mm_srli_epi16(v, 4), low));
    r = _mm_and_si128(r, _mm_and_si128(l, h));
  }
  return r;
}

__attribute__((target("ssse3"))) inline uint64_t zerolanes(__m128i r) {
  return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(r, _mm_setzero_si128()))));
}

__attribute__((target("ssse3"))) size_t findssse3(const nibblemasks& m, const unsigned char* p,
                                                  size_t n, size_t at, unsigned char lanes[64],
                                                  uint64_t& set) {
  ssse3masks t;
  for (int j = 0; j < 3; j++) {
    t.lo[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.lo[j]));
    t.hi[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.hi[j]));
  }
  size_t b = at;
  // The loads for a window at b read up to b + 63 + width - 1.
  for (; b + 63 + size_t(m.width) <= n; b += 64) {
    __m128i r0 = blockbits(t, m.width, p + b), r1 = blockbits(t, m.width, p + b + 16);
    __m128i r2 = blockbits(t, m.width, p + b + 32), r3 = blockbits(t, m.width, p + b + 48);
    // Shifts each block's 16 flags to its place in the window, so bit k stands for position b + k.
    uint64_t zero = zerolanes(r0) | zerolanes(r1) << 16 | zerolanes(r2) << 32 | zerolanes(r3) << 48;
    if (zero != ~uint64_t(0)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), r0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 16), r1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 32), r2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 48), r3);
      // zero marks the lanes without a hit, so its complement has the meaning findplain gives set.
      set = ~zero;
      return b;
    }
  }
  // Continues at the first window not yet tested; findplain returns n itself when nothing is left.
  return findplain(m, p, n, b, lanes, set);
}

// The same with 32 positions a load where the processor has AVX2: the byte
// shuffle works within each 16-byte half, so each table is in both.
struct avx2masks {
  __m256i lo[3], hi[3];
};

__attribute__((target("avx2"))) inline __m256i blockbits2(const avx2masks& t, int width,
                                                          const unsigned char* p) {
  const __m256i low = _mm256_set1_epi8(0x0f);
  __m256i r = _mm256_set1_epi8(-1);
  for (int j = 0; j < width; j++) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j));
    __m256i l = _mm256_shuffle_epi8(t.lo[j], _mm256_and_si256(v, low));
    __m256i h = _mm256_shuffle_epi8(t.hi[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
    r = _mm256_and_si256(r, _mm256_and_si256(l, h));
  }
  return r;
}

// The mask fills all 32 bits, so a zero in lane 31 makes the int negative; going through uint32_t
// stops the sign from spreading into the upper half.
__attribute__((target("avx2"))) inline uint64_t zerolanes2(__m256i r) {
  return uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(r, _mm256_setzero_si256()))));
}

__attribute__((target("avx2"))) size_t findavx2(const nibblemasks& m, const unsigned char* p,
                                                size_t n, size_t at, unsigned char lanes[64],
                                                uint64_t& set) {
  avx2masks t;
  for (int j = 0; j < 3; j++) {
    t.lo[j] =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.lo[j])));
    t.hi[j] =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m.hi[j])));
  }
  size_t b = at;
  for (; b + 63 + size_t(m.width) <= n; b += 64) {
    __m256i r0 = blockbits2(t, m.width, p + b), r1 = blockbits2(t, m.width, p + b + 32);
    uint64_t zero = zerolanes2(r0) | zerolanes2(r1) << 32;
    if (zero != ~uint64_t(0)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), r0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 32), r1);
      set = ~zero;
      return b;
    }
  }
  return findplain(m, p, n, b, lanes, set);
}

#endif

}  // namespace

// The comparisons rely on the enumerators rising from plain to avx2: most caps the choice, and the
// processor check can only lower it.
nibblekernel pickkernel(nibblekernel most) {
#ifdef NIBBLE_X86
  if (most >= nibblekernel::avx2 && __builtin_cpu_supports("avx2")) return nibblekernel::avx2;
  if (most >= nibblekernel::ssse3 && __builtin_cpu_supports("ssse3")) return nibblekernel::ssse3;
#else
  (void)most;
#endif
  return nibblekernel::plain;
}

// k must be a kernel this processor can run, as pickkernel returns. The kernels agree on the
// window, lanes and set for the same input, so the choice affects only speed.
size_t nibblefind(const nibblemasks& m, const unsigned char* p, size_t n, size_t at,
                  unsigned char lanes[64], uint64_t& set, nibblekernel k) {
#ifdef NIBBLE_X86
  if (k == nibblekernel::avx2) return findavx2(m, p, n, at, lanes, set);
  if (k == nibblekernel::ssse3) return findssse3(m, p, n, at, lanes, set);
#else
  (void)k;
#endif
  return findplain(m, p, n, at, lanes, set);
}
