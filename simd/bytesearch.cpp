// Candidates come from a 16-byte-wide filter: a position can start a match
// only where the haystack holds two chosen bytes of the pattern at their
// offsets. The two are the pattern's rarest bytes by a fixed ranking of
// ordinary text and binary data, distinct values where the pattern has
// them, so that dense text (a pattern of common letters and a space)
// yields few candidates, and a pattern of a's ending in b over a run of a's
// finds none at all. A candidate is checked with one vector compare when
// the pattern fits a vector and the haystack has a vector's bytes there,
// else with memcmp. Some inputs make candidates frequent and their checks
// long (a pattern a...a with one other byte inside, over a run of a's);
// once the checks have cost more than the scanning, the rest of the buffer
// goes to memmem, whose two-way search is linear in every case.
#include "simd/bytesearch.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

typedef unsigned char bytes16 __attribute__((vector_size(16)));
typedef signed char mask16 __attribute__((vector_size(16)));  // lanes of 0 or -1

bytes16 load16(const unsigned char* p) {
  bytes16 v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The lanes of a mask as two words of 0x00 or 0xFF bytes.
void halves(mask16 v, uint64_t half[2]) { memcpy(half, &v, 16); }

bool anyset(mask16 v) {
  uint64_t half[2];
  halves(v, half);
  return (half[0] | half[1]) != 0;
}

// How common a byte is in ordinary data, higher for more common: text
// letters in their usual order, the space above all, then digits, line
// ends and punctuation, with NUL and 0xFF as binary data has them.
int commonness(unsigned char c) {
  static const char letters[] = "etaoinshrdlcumwfgypbvkjxqz";
  if (c == ' ') return 300;
  if (c >= 'a' && c <= 'z') return 280 - 4 * int(strchr(letters, c) - letters);
  if (c >= 'A' && c <= 'Z') return 120 - 2 * int(strchr(letters, c - 'A' + 'a') - letters);
  if (c >= '0' && c <= '9') return 110;
  if (c == '\n' || c == ',' || c == '.') return 200;
  if (c == 0x00) return 150;
  if (c == 0xFF) return 100;
  if (c == '\r' || c == '\t' || (c > ' ' && c < 0x7F)) return 90;
  return 20;
}

bool shortmatch(const bytefinder& f, const unsigned char* p) {
  mask16 same = (load16(p) == load16(f.head)) | ~(mask16)load16(f.headmask);
  return !anyset(~same);
}

// Candidates found so far cost more to check than the scanning of the
// first scanned positions: the rest goes to memmem.
bool toolong(size_t checked, size_t scanned) { return checked > 4 * scanned + 4096; }

// The search with 16-byte vectors, from the start i on: what every machine
// runs, and where AVX2 is there, the last positions, fewer than 32.
const unsigned char* findnarrow(const bytefinder& f, const unsigned char* hay, size_t n, size_t i) {
  const unsigned char* pat = f.pat;
  const size_t patlen = f.patlen;
  const size_t positions = n - patlen + 1;  // starts that leave room for the pattern
  const size_t r1 = f.rare1, r2 = f.rare2;
  // A short pattern is compared as one vector where 16 bytes can be read.
  const size_t shortlimit = patlen <= 16 && n >= 16 ? n - 15 : 0;
  size_t checked = 0;  // bytes compared by memcmp so far
  auto matches = [&](size_t at) {
    if (at < shortlimit) return shortmatch(f, hay + at);
    checked += patlen;
    return memcmp(hay + at, pat, patlen) == 0;
  };
  bytes16 v1, v2;
  for (int k = 0; k < 16; k++) {
    v1[k] = pat[r1];
    v2[k] = pat[r2];
  }
  auto filter = [&](size_t at) -> mask16 {
    return (load16(hay + at + r1) == v1) & (load16(hay + at + r2) == v2);
  };
  const size_t first = i;
  while (i + 16 <= positions) {
    // Two vectors at a time while nothing is found, to halve the branches.
    while (i + 32 <= positions && !anyset(filter(i) | filter(i + 16))) i += 32;
    if (i + 16 > positions) break;
    uint64_t hit[2];
    halves(filter(i), hit);
    for (int h = 0; h < 2; h++) {
      for (uint64_t lanes = hit[h]; lanes != 0;) {
        // A lane is a whole byte of ones, so the lowest set bit starts one.
        int bit = __builtin_ctzll(lanes);
        lanes &= ~(uint64_t(0xFF) << bit);
        size_t at = i + size_t(8 * h + bit / 8);
        if (matches(at)) return hay + at;
      }
    }
    i += 16;
    if (toolong(checked, i - first))
      return static_cast<const unsigned char*>(memmem(hay + i, n - i, pat, patlen));
  }
  for (; i < positions; i++)
    if (hay[i + r1] == pat[r1] && memcmp(hay + i, pat, patlen) == 0) return hay + i;
  return nullptr;
}

// Where the machine has AVX2 the whole search is built for it, so that the
// loop over 32 positions at a time and the checks of its candidates run
// without a call between them. The filter tests a third byte of the
// pattern beside the two: with dense matches a false candidate costs a
// mispredicted branch or two, a test per 32 positions far less. A pattern
// of at most 3 bytes needs no check after that, a pattern of at most 32 one
// compare of 32 bytes where they can be read.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const unsigned char* findwide(const bytefinder& f,
                                                              const unsigned char* hay, size_t n) {
  const size_t patlen = f.patlen;
  const size_t positions = n - patlen + 1;
  const size_t r1 = f.rare1, r2 = f.rare2, r3 = f.rare3;
  const __m256i v1 = _mm256_set1_epi8(char(f.pat[r1])), v2 = _mm256_set1_epi8(char(f.pat[r2])),
                v3 = _mm256_set1_epi8(char(f.pat[r3]));
  const bool filtered = patlen <= 3;
  const size_t shortlimit = patlen <= 32 && n >= 32 ? n - 31 : 0;
  size_t checked = 0;
  size_t i = 0;
  for (; i + 32 <= positions; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + r1));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + r2));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + r3));
    uint32_t lanes = uint32_t(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, v1), _mm256_cmpeq_epi8(b, v2)),
                         _mm256_cmpeq_epi8(c, v3))));
    if (lanes == 0) continue;
    if (filtered) return hay + i + __builtin_ctz(lanes);
    for (; lanes != 0; lanes &= lanes - 1) {
      size_t q = i + size_t(__builtin_ctz(lanes));
      if (q < shortlimit) {
        __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + q));
        __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f.head));
        uint32_t same = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(h, head)));
        if ((~same & f.headbits) == 0) return hay + q;
      } else {
        checked += patlen;
        if (memcmp(hay + q, f.pat, patlen) == 0) return hay + q;
      }
    }
    if (toolong(checked, i + 32))
      return static_cast<const unsigned char*>(memmem(hay + i + 32, n - i - 32, f.pat, patlen));
  }
  return findnarrow(f, hay, n, i);
}
#endif

// Lanes count in bytes, so they are summed before 255 blocks pass.
size_t countnarrow(const unsigned char* p, size_t n, unsigned char c) {
  size_t total = 0, i = 0;
  bytes16 v;
  memset(&v, c, sizeof v);
  while (i + 16 <= n) {
    bytes16 lanes = {};
    for (size_t blocks = 0; blocks < 255 && i + 16 <= n; blocks++, i += 16)
      lanes -= (bytes16)(load16(p + i) == v);
    for (int j = 0; j < 16; j++) total += lanes[j];
  }
  for (; i < n; i++) total += p[i] == c;
  return total;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t countwide(const unsigned char* p, size_t n,
                                                 unsigned char c) {
  const __m256i v = _mm256_set1_epi8(char(c)), zero = _mm256_setzero_si256();
  __m256i sums = zero;  // four 64-bit totals
  size_t i = 0;
  while (i + 32 <= n) {
    __m256i lanes = zero;
    for (size_t blocks = 0; blocks < 255 && i + 32 <= n; blocks++, i += 32) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(a, v));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(lanes, zero));
  }
  uint64_t part[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(part), sums);
  return size_t(part[0] + part[1] + part[2] + part[3]) + countnarrow(p + i, n - i, c);
}
#endif

}  // namespace

void prepfinder(bytefinder& f, const unsigned char* pat, size_t patlen, simdkernel kernel) {
  f.kernel = kernel;
  f.pat = pat;
  f.patlen = patlen;
  f.rare1 = 0;
  for (size_t i = 1; i < patlen; i++)
    if (commonness(pat[i]) < commonness(pat[f.rare1])) f.rare1 = i;
  // The second is the rarest other value, or any other offset when every
  // byte is the same (then the last, as far from the first as it gets).
  f.rare2 = patlen - 1 == f.rare1 ? 0 : patlen - 1;
  bool distinct = false;
  for (size_t i = 0; i < patlen; i++) {
    if (pat[i] == pat[f.rare1]) continue;
    if (!distinct || commonness(pat[i]) < commonness(pat[f.rare2])) f.rare2 = i;
    distinct = true;
  }
  // The third: the rarest byte at any other offset, for the wide filter; a
  // pattern of two bytes repeats one of them.
  f.rare3 = f.rare1;
  for (size_t i = 0; i < patlen; i++) {
    if (i == f.rare1 || i == f.rare2) continue;
    if (f.rare3 == f.rare1 || commonness(pat[i]) < commonness(pat[f.rare3])) f.rare3 = i;
  }
  memset(f.head, 0, sizeof f.head);
  memset(f.headmask, 0, sizeof f.headmask);
  size_t k = patlen < 32 ? patlen : 32;
  memcpy(f.head, pat, k);
  memset(f.headmask, 0xFF, k < 16 ? k : 16);
  f.headbits = k == 32 ? UINT32_MAX : (uint32_t(1) << k) - 1;
}

const unsigned char* findbytes(const bytefinder& f, const unsigned char* hay, size_t n) {
  if (f.patlen > n) return nullptr;
  if (f.patlen == 1) return static_cast<const unsigned char*>(memchr(hay, f.pat[0], n));
#if defined(__x86_64__)
  if (f.kernel >= simdkernel::avx2) return findwide(f, hay, n);
#endif
  return findnarrow(f, hay, n, 0);
}

size_t countbyte(const unsigned char* p, size_t n, unsigned char c, simdkernel k) {
#if defined(__x86_64__)
  if (k >= simdkernel::avx2) return countwide(p, n, c);
#endif
  return countnarrow(p, n, c);
}

void addbyte(byteset& set, unsigned char c) {
  if (set.in[c]) return;
  set.in[c] = true;
  if (set.count < 8) memset(set.few[set.count], c, 16);
  set.count++;
}

size_t countin(const unsigned char* p, size_t n, const byteset& set) {
  size_t total = 0, i = 0;
  if (set.count <= 8) {
    bytes16 few[8];
    for (int k = 0; k < set.count; k++) few[k] = load16(set.few[k]);
    // Lanes count in bytes, so they are summed before 255 blocks pass.
    while (i + 16 <= n) {
      bytes16 lanes = {};
      for (size_t blocks = 0; blocks < 255 && i + 16 <= n; blocks++, i += 16) {
        bytes16 v = load16(p + i);
        mask16 hit = {};
        for (int k = 0; k < set.count; k++) hit |= (v == few[k]);
        lanes -= (bytes16)hit;
      }
      for (int j = 0; j < 16; j++) total += lanes[j];
    }
  }
  for (; i < n; i++) total += set.in[p[i]];
  return total;
}
