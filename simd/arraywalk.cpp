// A walk probes slot t for a child of check want, reached from a state
// whose failure link is fb; a hit reads the byte and writes its record, a
// miss goes on to fb, whose base is looked at on the walk's next turn
// (want = lookat). The slot a turn leads to is looked at on the walk's
// next turn, when the other walks' turns have covered part of the wait.
//
// A byte's outcome is hard to predict, so a turn is all selects: the
// plain kernel writes them as masks, which the compiler keeps, and sends
// the record of a miss to w[sink]. What bounds it is the instructions of a
// turn more than the loads: 4, 8 and 16 walks ran the 100,000-pattern list
// at about one speed. The vector kernel runs 16 walks a vector, with
// gathers for the states and the classes and a masked scatter for the
// records, and two vectors at a time so that one's gathers wait while the
// other's go. What bounds it is the wait from one turn's state to the
// next: so the classes of the chunk's bytes are worked out before the
// walks, and a turn gathers those under its lane before the probe's
// outcome is known, beside the states (mutarm/DESIGN.md).
#include "simd/arraywalk.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define ARRAYWALK_X86 1
#endif

namespace {

// q: the walk has read the bytes from at[q] on; it records the positions
// below limit (above them it is still in its lead-in).
struct walk {
  uint32_t t, want, fb, q, limit;
};

const size_t plainwalks = 8, vectorwalks = 32;
const int lastalone = 4;  // the vector walks' last ones, ended one at a time

// Where walk j of walks begins, at the root: lead bytes past its run (the
// longest key but one), or the end; and where its records begin. The last
// walk takes the positions the others leave too.
uint32_t walkstart(size_t j, size_t walks, size_t run, size_t lead, size_t end) {
  return uint32_t(j + 1 < walks ? std::min(end, (j + 1) * run + lead) : end);
}
uint32_t walklimit(size_t j, size_t walks, size_t run, uint32_t sink) {
  return j + 1 < walks ? uint32_t((j + 1) * run) : sink;
}

// One turn; clamp: the walk's run begins at 0, where the byte before it
// may not be read.
template <bool clamp>
inline void turn(const arraystate* st, const unsigned char* cls, const unsigned char* before,
                 uint32_t* w, uint32_t sink, walk& k) {
  const arraystate& x = st[k.t];
  // Masks of all ones or zeros, so that the compiler keeps to selects.
  const uint32_t hit = -uint32_t(x.check == k.want);
  const uint32_t accept = hit | -uint32_t(k.want == arraystate::lookat);
  k.q -= hit & 1;
  const uint32_t keep = hit & -uint32_t(k.q < k.limit);
  w[(keep & k.q) | (~keep & sink)] = x.rec;
  const uint32_t c = cls[before[clamp ? std::max(k.q, 1u) : k.q]];
  k.t = (accept & (x.base + c)) | (~accept & k.fb);
  k.want = (accept & c) | (~accept & arraystate::lookat);
  k.fb = (accept & x.fail) | (~accept & k.fb);
  __builtin_prefetch(&st[k.t]);
}

// Walks to the end of its run, one turn at a time.
void finish(const arraystate* st, const unsigned char* cls, const unsigned char* before,
            uint32_t* w, uint32_t sink, walk& k, uint32_t first) {
  while (k.q != first) turn<true>(st, cls, before, w, sink, k);
}

// The walks together while each has positions left, unrolled so that
// their states stay at fixed places; then each to its end alone.
template <size_t... j>
void plainwalks8(const arraystate* st, const unsigned char* cls, const unsigned char* at,
                 size_t run, size_t lead, size_t end, uint32_t* w, uint32_t sink,
                 std::index_sequence<j...>) {
  const unsigned char* before = at - 1;
  walk wk[] = {{0, arraystate::lookat, 0, walkstart(j, plainwalks, run, lead, end),
                walklimit(j, plainwalks, run, sink)}...};
  for (;;) {
    (turn<j == 0>(st, cls, before, w, sink, wk[j]), ...);
    if (((wk[j].q == j * run) | ...)) break;
  }
  (finish(st, cls, before, w, sink, wk[j], uint32_t(j * run)), ...);
}

#ifdef ARRAYWALK_X86

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// 16 walks, a lane each.
struct lanes {
  __m512i t, want, fb, q, first, limit;
};

// classes: the class of each byte of the walks' span, at its offset.
AVX512 inline void vectorturn(const arraystate* st, const unsigned char* classes, uint32_t* w,
                              lanes& g) {
  const __m512i lookat = _mm512_set1_epi32(int(arraystate::lookat));
  // Each state is two 64-bit halves: base and check, fail and record.
  const long long* halves = reinterpret_cast<const long long*>(st);
  // The forms with masks and zeros, which the compiler's headers give no
  // undefined values to warn of.
  const __m512i zero = _mm512_setzero_si512();
  // The four bytes below q, gathered before the probe's outcome is known,
  // so that the wait for them overlaps the wait for the states: no lane
  // reads past its run (a lane stops 4 bytes into the chunk, below).
  const __mmask16 busy = _mm512_cmpneq_epu32_mask(g.q, g.first);
  const __m512i four = _mm512_mask_i32gather_epi32(zero, busy, g.q, classes - 4, 1);
  const __m512i t2 = _mm512_add_epi32(g.t, g.t);
  const __m256i lo = _mm512_maskz_extracti64x4_epi64(0xff, t2, 0);
  const __m256i hi = _mm512_maskz_extracti64x4_epi64(0xff, t2, 1);
  const __m512i bc0 = _mm512_mask_i32gather_epi64(zero, 0xff, lo, halves, 8);
  const __m512i bc1 = _mm512_mask_i32gather_epi64(zero, 0xff, hi, halves, 8);
  const __m512i fr0 = _mm512_mask_i32gather_epi64(zero, 0xff, lo, halves + 1, 8);
  const __m512i fr1 = _mm512_mask_i32gather_epi64(zero, 0xff, hi, halves + 1, 8);
  const __m512i even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
  const __m512i base = _mm512_permutex2var_epi32(bc0, even, bc1);
  const __m512i check = _mm512_permutex2var_epi32(bc0, odd, bc1);
  const __m512i fail = _mm512_permutex2var_epi32(fr0, even, fr1);
  const __m512i rec = _mm512_permutex2var_epi32(fr0, odd, fr1);
  const __mmask16 hit = _mm512_mask_cmpeq_epu32_mask(busy, check, g.want);
  const __mmask16 accept = busy & (hit | _mm512_cmpeq_epu32_mask(g.want, lookat));
  const __mmask16 miss = busy & ~accept;
  g.q = _mm512_mask_sub_epi32(g.q, hit, g.q, _mm512_set1_epi32(1));
  _mm512_mask_i32scatter_epi32(w, _mm512_mask_cmplt_epu32_mask(hit, g.q, g.limit), g.q, rec, 4);
  // The class the next probe takes: the top one of the four, or after a
  // hit the one below it.
  __m512i c = _mm512_maskz_srli_epi32(0xffff, four, 24);
  c = _mm512_and_si512(_mm512_mask_srli_epi32(c, hit, four, 16), _mm512_set1_epi32(0xff));
  g.t = _mm512_mask_add_epi32(g.t, accept, base, c);
  g.t = _mm512_mask_mov_epi32(g.t, miss, g.fb);
  g.want = _mm512_mask_mov_epi32(g.want, accept, c);
  g.want = _mm512_mask_mov_epi32(g.want, miss, lookat);
  g.fb = _mm512_mask_mov_epi32(g.fb, accept, fail);
}

AVX512 void vectorwalks32(const arraystate* st, const unsigned char* cls, const unsigned char* at,
                          size_t run, size_t lead, size_t end, uint32_t* w, uint32_t sink,
                          unsigned char* classes) {
  // The classes of the span's bytes first, 64 at a time from the 256-byte
  // table in two halves of 128: a turn then waits for no lookup of its own.
  __m512i table[4];
  for (int j = 0; j < 4; j++) table[j] = _mm512_loadu_si512(cls + 64 * j);
  for (size_t i = 0; i < end; i += 64) {
    const __mmask64 in = end - i >= 64 ? ~__mmask64(0) : (__mmask64(1) << (end - i)) - 1;
    const __m512i bytes = _mm512_maskz_loadu_epi8(in, at + i);
    const __m512i c0 = _mm512_permutex2var_epi8(table[0], bytes, table[1]);
    const __m512i c1 = _mm512_permutex2var_epi8(table[2], bytes, table[3]);
    const __mmask64 upper = _mm512_test_epi8_mask(bytes, _mm512_set1_epi8(char(0x80)));
    _mm512_mask_storeu_epi8(classes + i, in, _mm512_mask_blend_epi8(upper, c0, c1));
  }
  const int groups = int(vectorwalks / 16);
  lanes g[groups];
  alignas(64) uint32_t t[vectorwalks], want[vectorwalks], fb[vectorwalks], q[vectorwalks],
      first[vectorwalks], limit[vectorwalks];
  for (size_t k = 0; k < vectorwalks; k++) {
    t[k] = 0;
    want[k] = arraystate::lookat;
    fb[k] = 0;
    q[k] = walkstart(k, vectorwalks, run, lead, end);
    limit[k] = walklimit(k, vectorwalks, run, sink);
    // The first run stops 4 bytes in, where its loads would begin before
    // the chunk; its last positions go to the plain turns.
    first[k] = uint32_t(k == 0 ? 4 : k * run);
  }
  for (int j = 0; j < groups; j++)
    g[j] = {_mm512_load_si512(t + 16 * j),     _mm512_load_si512(want + 16 * j),
            _mm512_load_si512(fb + 16 * j),    _mm512_load_si512(q + 16 * j),
            _mm512_load_si512(first + 16 * j), _mm512_load_si512(limit + 16 * j)};
  // The walks end apart; the vectors go on while most of their lanes are
  // busy, and the last few walks end alone.
  for (int busy = int(vectorwalks); busy > lastalone;) {
    busy = 0;
    for (int j = 0; j < groups; j++) {
      vectorturn(st, classes, w, g[j]);
      busy += __builtin_popcount(_mm512_cmpneq_epu32_mask(g[j].q, g[j].first));
    }
  }
  for (int j = 0; j < groups; j++) {
    _mm512_store_si512(t + 16 * j, g[j].t);
    _mm512_store_si512(want + 16 * j, g[j].want);
    _mm512_store_si512(fb + 16 * j, g[j].fb);
    _mm512_store_si512(q + 16 * j, g[j].q);
  }
  for (size_t k = 0; k < vectorwalks; k++) {
    walk x{t[k], want[k], fb[k], q[k], limit[k]};
    finish(st, cls, at - 1, w, sink, x, uint32_t(k * run));
  }
}

#endif

}  // namespace

size_t arraywalkcount(simdkernel k) {
#ifdef ARRAYWALK_X86
  if (k >= simdkernel::avx512) return vectorwalks;
#else
  (void)k;
#endif
  return plainwalks;
}

void arraywalks(const arraystate* states, const unsigned char cls[256], const unsigned char* at,
                size_t run, size_t lead, size_t end, uint32_t* w, uint32_t sink, simdkernel k,
                unsigned char* classes) {
#ifdef ARRAYWALK_X86
  if (k >= simdkernel::avx512) {
    vectorwalks32(states, cls, at, run, lead, end, w, sink, classes);
    return;
  }
#else
  (void)k;
  (void)classes;
#endif
  plainwalks8(states, cls, at, run, lead, end, w, sink, std::make_index_sequence<plainwalks>());
}
