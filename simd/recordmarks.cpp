// 64 records make a word: 4 vector tests of 16 with AVX-512, 8 compares of
// 8 with AVX2, byte loops otherwise.
#include "simd/recordmarks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define MARKS_X86 1
#endif

namespace {

// n must be at most 64, or the shift would be undefined; bits from n up stay 0.
uint64_t plainword(const uint32_t* r, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; i++) m |= uint64_t(r[i] != 0) << i;
  return m;
}

#ifdef MARKS_X86

__attribute__((target("avx2"))) uint64_t avx2word(const uint32_t* r) {
  uint64_t m = 0;
  for (int k = 0; k < 8; k++) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 8 * k));
    const __m256i zero = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
    // The compare marks zero lanes, so the mask is flipped; & 0xff drops the upper ones this sets,
    // which would spill into later groups. A zero mask of 0xFA gives 0x05.
    m |= uint64_t(~_mm256_movemask_ps(_mm256_castsi256_ps(zero)) & 0xff) << (8 * k);
  }
  return m;
}

__attribute__((target("avx512f"))) uint64_t avx512word(const uint32_t* r) {
  uint64_t m = 0;
  for (int k = 0; k < 4; k++) {
    const __m512i v = _mm512_loadu_si512(r + 16 * k);
    // Widened before the shift, which reaches 48.
    m |= uint64_t(_mm512_test_epi32_mask(v, v)) << (16 * k);
  }
  return m;
}

#endif

}  // namespace

void markrecords(const uint32_t* r, size_t n, uint64_t* marks, simdkernel k) {
  size_t i = 0;
#ifdef MARKS_X86
  if (k >= simdkernel::avx512)
    for (; i + 64 <= n; i += 64) marks[i / 64] = avx512word(r + i);
  else if (k >= simdkernel::avx2)
    for (; i + 64 <= n; i += 64) marks[i / 64] = avx2word(r + i);
#else
  (void)k;
#endif
  // i is a multiple of 64 here, so each pass fills a fresh word; with n = 130 the vector loops
  // leave 2 records.
  for (; i < n; i += 64) marks[i / 64] = plainword(r + i, n - i < 64 ? n - i : 64);
}
