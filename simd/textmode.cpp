// Both filters move 16 bytes at a time; ordinary text has a line end every
// few dozen bytes, so most vectors are copied whole. A vector that holds a
// CR on the way in is compacted byte by byte (CR LF input is rare on a
// pipe); one that holds LFs on the way out is written piece by piece.
// The vector kernel needs SSE2 only, which every processor of the SSSE3
// level has; the plain kernel is the byte loops alone.
#include "simd/textmode.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TEXT_X86 1
#endif

namespace {

// The byte loops, also the tail of the vector loops.
size_t compactbytes(unsigned char* out, const unsigned char* in, const unsigned char* end) {
  unsigned char* start = out;
  for (; in < end; in++) {
    *out = *in;
    out += *in != '\r';
  }
  return size_t(out - start);
}

size_t expandbytes(const unsigned char* src, size_t n, unsigned char* dst) {
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    if (src[i] == '\n') dst[o++] = '\r';
    dst[o++] = src[i];
  }
  return o;
}

#ifdef TEXT_X86

// Compacts from in to out, out never past in, up to the last whole vector
// before end; moves both past what it did.
__attribute__((target("sse2"))) void compactvectors(unsigned char*& out, const unsigned char*& in,
                                                    const unsigned char* end) {
  // out never passes in, so a vector stored at out only covers bytes that
  // are already loaded.
  const __m128i crs = _mm_set1_epi8('\r');
  while (end - in >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
    } else {
      out += compactbytes(out, in, in + 16);
    }
    in += 16;
  }
}

// Expands src[0, n) to dst while at least 32 input bytes are left; returns
// the input bytes done and adds the output bytes written to o.
__attribute__((target("sse2"))) size_t expandvectors(const unsigned char* src, size_t n,
                                                     unsigned char* dst, size_t& o) {
  size_t i = 0;
  // A vector with line feeds is written as pieces, each stored as a whole
  // vector from where the piece starts: what a store puts past its piece is
  // overwritten by the next one. With at least 16 more input bytes to come,
  // no store reaches past the end of the whole copy.
  const __m128i lfs = _mm_set1_epi8('\n');
  for (; i + 32 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)));
    if (lf == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), v);
      o += 16;
      continue;
    }
    unsigned from = 0;
    for (; lf != 0; lf &= lf - 1) {
      unsigned at = unsigned(__builtin_ctz(lf));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + from)));
      o += at - from;
      dst[o++] = '\r';
      dst[o++] = '\n';
      from = at + 1;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + from)));
    o += 16 - from;
  }
  return i;
}

#endif

}  // namespace

size_t textcompact(unsigned char* p, size_t n, bool& ended, simdkernel k) {
  ended = false;
  if (void* mark = memchr(p, 0x1A, n)) {
    n = size_t(static_cast<unsigned char*>(mark) - p);
    ended = true;
  }
  // Nothing moves before the first CR.
  unsigned char* cr = static_cast<unsigned char*>(memchr(p, '\r', n));
  if (!cr) return n;
  unsigned char* out = cr;
  const unsigned char* in = cr;
  const unsigned char* end = p + n;
#ifdef TEXT_X86
  if (k != simdkernel::plain) compactvectors(out, in, end);
#else
  (void)k;
#endif
  out += compactbytes(out, in, end);
  return size_t(out - p);
}

size_t textexpand(const unsigned char* src, size_t n, unsigned char* dst, simdkernel k) {
  size_t i = 0, o = 0;
#ifdef TEXT_X86
  if (k != simdkernel::plain) i = expandvectors(src, n, dst, o);
#else
  (void)k;
#endif
  return o + expandbytes(src + i, n - i, dst + o);
}
