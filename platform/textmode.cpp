// Both filters move 16 bytes at a time; ordinary text has a line end every
// few dozen bytes, so most vectors are copied whole. A vector that holds a
// CR on the way in is compacted byte by byte (CR LF input is rare on a
// pipe); one that holds LFs on the way out is written piece by piece.
// Without SSE2 the byte loops do everything.
#include "platform/textmode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

}  // namespace

size_t textcompact(unsigned char* p, size_t n, bool& ended) {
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
#if defined(__SSE2__)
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
#endif
  out += compactbytes(out, in, end);
  return size_t(out - p);
}

size_t textexpand(const unsigned char* src, size_t n, unsigned char* dst) {
  size_t i = 0, o = 0;
#if defined(__SSE2__)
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
#endif
  return o + expandbytes(src + i, n - i, dst + o);
}
