// The output stage of the block engines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/runbuffers.h"
#include "mutar/bytes.h"

// Output gathered into one large block, so that the many short writes of
// dense matches cost a copy each rather than a call into the sink. A failed
// write sets failed, and nothing more is written; the run then stops. A run
// that fails otherwise (a read, an illegal escape) flushes what the stage
// holds before it returns, so its output keeps every byte it produced.
struct outstage {
  static const size_t size = 256 * 1024;
  bytesink out;
  // Left unfilled: a page is touched only when output reaches it. A block
  // handed in (a thread's, from its last run) is used again.
  alignedblock buf;
  size_t len = 0;
  bool failed = false;

  explicit outstage(const bytesink& s, alignedblock kept = {})
      : out(s), buf(kept.size >= size ? std::move(kept) : alignedblock(size)) {}
  outstage(const outstage&) = delete;
  outstage& operator=(const outstage&) = delete;

  // Where n more bytes go at the end of the stage; null where they do not
  // fit, and p[0, n) went out by putlarge.
  unsigned char* take(const unsigned char* p, size_t n) {
    if (n > size - len) {
      putlarge(p, n);
      return nullptr;
    }
    unsigned char* d = buf.p + len;
    len += n;
    return d;
  }
  void put(const unsigned char* p, size_t n) {
    unsigned char* d = take(p, n);
    if (!d) return;
    // Dense matches put many short spans: copies of a fixed size, the last
    // overlapping the one before, cost less than a call to memcpy.
    if (n <= 16) {
      copyshort(d, p, n);
    } else if (n <= 256) {
      for (size_t k = 0; k + 16 < n; k += 16) memcpy(d + k, p + k, 16);
      memcpy(d + n - 16, p + n - 16, 16);
    } else {
      memcpy(d, p, n);
    }
  }
  static void copyshort(unsigned char* d, const unsigned char* p, size_t n) {
    if (n >= 8) {
      memcpy(d, p, 8);
      memcpy(d + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
      memcpy(d, p, 4);
      memcpy(d + n - 4, p + n - 4, 4);
    } else if (n > 0) {
      d[0] = p[0];
      d[n / 2] = p[n / 2];
      d[n - 1] = p[n - 1];
    }
  }
  // count copies of p[0, n) one after the other: a run of matches of one
  // replacement.
  void putrepeated(const unsigned char* p, size_t n, uint64_t count) {
    if (n > 1) {
      for (; count > 0; count--) put(p, n);
      return;
    }
    while (count > 0) {
      if (len == size) flush();
      const size_t k = size_t(std::min<uint64_t>(count, size - len));
      memset(buf.p + len, p[0], k);
      len += k;
      count -= k;
    }
  }
  // put for bytes of a block (p[0, n + slack) may be read): a short span
  // of the input is copied in whole blocks of 64 bytes, where the copies of
  // put branch on the length of every span (which hardly ever repeats) and
  // mispredict; a long one by memcpy.
  void putspan(const unsigned char* p, size_t n) {
    unsigned char* d = take(p, n);
    // No span between adjacent matches: nothing to copy.
    if (!d || n == 0) return;
    if (n > 512) {
      memcpy(d, p, n);
      return;
    }
    memcpy(d, p, 64);
    for (size_t k = 64; k < n; k += 64) memcpy(d + k, p + k, 64);
  }
  void putlarge(const unsigned char* p, size_t n);
  // Hands everything gathered to the sink.
  void flush();
  bool write(const unsigned char* p, size_t n) {
    if (!failed && !out.write(out.context, p, n)) failed = true;
    return !failed;
  }
};

