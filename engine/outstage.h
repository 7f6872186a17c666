// The output stage of the block engines.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

struct stream;

// Output gathered into one large block, so that the many short writes of
// dense matches cost a copy each rather than a call into the stream. A
// failed write ends the run with the I/O error. While one exists, a failure
// that ends the run (a failed read, memory, an illegal escape) first hands
// what it holds to the stream, as the process exit does with the stream's
// own buffer.
struct outstage {
  static const size_t size = 256 * 1024;
  stream* out;
  // Left unfilled: a page is touched only when output reaches it.
  std::unique_ptr<unsigned char[]> buf{new unsigned char[size]};
  size_t len = 0;

  explicit outstage(stream* s);
  ~outstage();
  outstage(const outstage&) = delete;
  outstage& operator=(const outstage&) = delete;

  void put(const unsigned char* p, size_t n) {
    if (n > size - len) {
      putlarge(p, n);
      return;
    }
    unsigned char* d = buf.get() + len;
    len += n;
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
  void putlarge(const unsigned char* p, size_t n);
  // Hands everything gathered to the stream.
  void flush();
};

// Called on a thread of a split run, whose chunks' output the run writes
// in order itself: a failure there leaves the thread's stages alone.
void stagesprivate();

