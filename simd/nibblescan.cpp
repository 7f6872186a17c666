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

// Kept out of line: inlined in nibblefind, its register saves would cost
// every call of the vector kernels.
[[gnu::noinline]] size_t findplain(const nibblemasks& m, const unsigned char* p, size_t n,
                                   size_t at, unsigned char lanes[64], uint64_t& set) {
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

// The kernel for the width of ops.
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
      for (int j = 0; j < m.width; j++) ops::lookup(r[k], lo[j], hi[j], p + b + k * w + size_t(j));
      zero |= ops::zerolanes(r[k]) << (k * w % 64);
    }
    if (zero != ~uint64_t(0)) {
#pragma GCC unroll 4
      for (size_t k = 0; k < blocks; k++) memcpy(lanes + k * w, &r[k], w);
      set = ~zero;
      return b;
    }
  }
  return findplain(m, p, n, b, lanes, set);
}

// The operations of a width: a table as the shuffle takes it; r &= the
// tables at the nibbles of the vector at p; the lanes of r that are 0.
// Vectors pass by reference, so that none crosses a call of the width-free
// code (where a wide one would need the wide registers' calling
// convention).
struct ssse3ops {
  using vec = __m128i;
  __attribute__((target("ssse3"))) static void table(vec& t, const unsigned char* bytes) {
    t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
  __attribute__((target("ssse3"))) static void lookup(vec& r, const vec& lo, const vec& hi,
                                                      const unsigned char* p) {
    const __m128i low = _mm_set1_epi8(0x0f),
                  v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    r &= _mm_shuffle_epi8(lo, v & low) & _mm_shuffle_epi8(hi, _mm_srli_epi16(v, 4) & low);
  }
  __attribute__((target("ssse3"))) static uint64_t zerolanes(const vec& r) {
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(r, _mm_setzero_si128())));
  }
};

// The byte shuffle works within each 16-byte half, so each table is in both.
struct avx2ops {
  using vec = __m256i;
  __attribute__((target("avx2"))) static void table(vec& t, const unsigned char* bytes) {
    t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  __attribute__((target("avx2"))) static void lookup(vec& r, const vec& lo, const vec& hi,
                                                     const unsigned char* p) {
    const __m256i low = _mm256_set1_epi8(0x0f),
                  v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    r &= _mm256_shuffle_epi8(lo, v & low) & _mm256_shuffle_epi8(hi, _mm256_srli_epi16(v, 4) & low);
  }
  __attribute__((target("avx2"))) static uint64_t zerolanes(const vec& r) {
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(r, _mm256_setzero_si256())));
  }
};

// The whole window in one vector; the shuffle works within each 16-byte
// quarter, and a compare gives the zero lanes as a mask at once.
#define NIBBLE512 __attribute__((target("avx512f,avx512bw")))
struct avx512ops {
  using vec = __m512i;
  NIBBLE512 static void table(vec& t, const unsigned char* bytes) {
    t = _mm512_maskz_broadcast_i32x4(0xffff,
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  NIBBLE512 static void lookup(vec& r, const vec& lo, const vec& hi, const unsigned char* p) {
    const __m512i low = _mm512_set1_epi8(0x0f), v = _mm512_loadu_si512(p);
    r = _mm512_and_si512(
        r,
        _mm512_and_si512(_mm512_shuffle_epi8(lo, _mm512_and_si512(v, low)),
                         _mm512_shuffle_epi8(hi, _mm512_and_si512(_mm512_srli_epi16(v, 4), low))));
  }
  NIBBLE512 static uint64_t zerolanes(const vec& r) {
    return _mm512_cmpeq_epi8_mask(r, _mm512_setzero_si512());
  }
};

__attribute__((target("ssse3"), flatten)) size_t findssse3(const nibblemasks& m,
                                                           const unsigned char* p, size_t n,
                                                           size_t at, unsigned char lanes[64],
                                                           uint64_t& set) {
  return findvector<ssse3ops>(m, p, n, at, lanes, set);
}

NIBBLE512 __attribute__((flatten)) size_t findavx512(const nibblemasks& m, const unsigned char* p,
                                                     size_t n, size_t at, unsigned char lanes[64],
                                                     uint64_t& set) {
  return findvector<avx512ops>(m, p, n, at, lanes, set);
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
#ifdef NIBBLE_X86
  if (k >= simdkernel::avx512) return findavx512(m, p, n, at, lanes, set);
  if (k >= simdkernel::avx2) return findavx2(m, p, n, at, lanes, set);
  if (k == simdkernel::ssse3) return findssse3(m, p, n, at, lanes, set);
#else
  (void)k;
#endif
  return findplain(m, p, n, at, lanes, set);
}
